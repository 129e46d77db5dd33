// The requests a caller can make of the bridge, checked field by field and
// turned into the exact bytes of the bridge's request files. Nothing here
// touches the disk: a request that fails a check never reaches the bridge's
// directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltar::client {

// A field the caller gave wrongly: its path (`lines[2].price`) and why.
struct FieldError {
    std::string field;
    std::string message;
};

// A decimal number exactly as the caller wrote it: digits and the count of
// digits after the point. Never a binary fraction, so 0.45 stays 0.45.
struct Decimal {
    int64_t mantissa = 0;  // value = mantissa / 10^decimals
    int decimals = 0;
    bool operator==(const Decimal&) const = default;
};

// "12.50", "-3", "1e2": the decimal, or nothing when the text is no number
// or too long to hold.
std::optional<Decimal> ParseDecimal(const std::string& text);
// The general number format of the bridge's files: a point only when there
// are decimals, no trailing zeros, no thousands separators.
std::string FormatDecimal(Decimal value);

struct SaleLine {
    std::string name;  // UTF-8
    Decimal quantity;
    Decimal price;
    std::string vat;  // "A" to "E"
    Decimal percent;  // 0 = none
};

struct Adjustment {
    bool percent = true;  // else an amount
    Decimal value;
    std::string vat;
};

struct Payment {
    std::string mode;  // "C", "A", "E" or "N"
    Decimal amount;
};

struct Sale {
    std::vector<SaleLine> lines;
    std::vector<Adjustment> adjustments;
    std::vector<Payment> payments;
    std::vector<std::string> description;  // UTF-8, printed under the header
    // The buyer's tax code (CIF/CUI), with or without "RO"; printed on the
    // receipt and returned in the answer. Written to the bridge as CIF.TXT.
    std::optional<std::string> buyerTaxCode;
};

enum class Kind { Sale, ReportX, ReportZ, Cash, Display, Drawer, Function, NonFiscal, PeriodicReport };

// The bridge's request file of each kind and the answer file it writes.
const char* RequestFileName(Kind kind);
const char* AnswerFileName(Kind kind);  // nullptr when the bridge writes none
const char* KindName(Kind kind);        // "sale", "x-report", ...

// What the printer's unit asks of amounts: Conf.ini's Multiplu 0 sends the
// file's amounts as they are (whole units only), any other value multiplies
// them by 10000. Cash goes by the printer's own leu state instead, as the
// bridge publishes it in STARE.TXT (printer_decimals): 2 for new lei, 0 for
// whole old lei; 2 while it is not known, and the bridge refuses the rest.
struct PrinterUnits {
    int64_t multiplier = 1;
    int cashDecimals = 2;
};

// A checked request: the files to put into the bridge's directory, in order
// (the request file itself always last), as code page 1250 bytes.
struct RequestFiles {
    Kind kind = Kind::Sale;
    std::vector<std::pair<std::string, std::string>> companions;  // name, bytes
    std::string request;                                          // bytes of RequestFileName(kind)
};

// Each check returns the files, or every field error found.
struct Checked {
    std::optional<RequestFiles> files;
    std::vector<FieldError> errors;
};

Checked CheckSale(const Sale& sale, PrinterUnits units);
Checked CheckReportX();
Checked CheckReportZ();
Checked CheckCash(const Decimal& amount, PrinterUnits units = {});
Checked CheckDisplay(const std::string& text);
Checked CheckDrawer();
Checked CheckFunction(int code, const std::optional<std::string>& parameter);
Checked CheckNonFiscal(const std::vector<std::string>& lines);
// The periodic fiscal memory report between two days given as YYYY-MM-DD
// (years 2000 to 2029: the printer keeps two digits of a year), the start not
// after the end; a detailed or a summary
// report.
Checked CheckPeriodicReport(const std::string& from, const std::string& to, bool detailed);

// How a native file's text is written. `Guess` takes a file that is valid
// UTF-8 as UTF-8 and any other as code page 1250: a code page 1250 file can
// be valid UTF-8 by chance (ÂŞ is C2 AA, a UTF-8 "ª"), so a caller that
// knows should say.
enum class TextEncoding { Guess, Utf8, Cp1250 };

// The native sale format (VANZARI.TXT, TAB-separated, point as decimal
// separator) into the same model, so a file written by hand gets the same
// checks as JSON.
std::optional<Sale> ParseNativeSale(const std::string& bytes, std::vector<FieldError>& errors,
                                    TextEncoding encoding = TextEncoding::Guess);

}  // namespace veltar::client
