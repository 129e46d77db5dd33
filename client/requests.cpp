/*
 * Checks requests for the bridge and writes each one as the tab-separated, CRLF-ended text of its
 * request file. The Check functions collect every field error in a Checker while they build the
 * request text at the same time, and Result hands back either the files or the errors, never both.
 * ParseNativeSale reads the VANZARI.TXT form into a Sale that CheckSale then judges like a JSON
 * sale. Numbers travel as a mantissa and a decimal count from ParseDecimal to FormatDecimal,
 * without floating point. CheckSale ends by totalling the whole receipt with the bridge's
 * receipt_totals rules, but only once each field has passed.
 */
#include "requests.h"

#include "code_page.h"
#include "core/receipt_rules.h"
#include "core/receipt_totals.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace veltar::client {
namespace {

// Every line of every request file, companions included, ends in CR LF.
constexpr const char* kLineEnd = "\r\n";
// The printer's text fields: a sale line's name, a receipt text line and
// the customer display all take 40 characters.
constexpr std::size_t kTextWidth = 40;
constexpr std::size_t kDescriptionLines = 11;
// The printer's amount fields are 4 bytes unsigned; the markup and discount
// amount is read back as a signed 32-bit value.
constexpr int64_t kFourBytes = 4294967296LL;
// Amount markups and discounts must stay strictly between -2^31 and 2^31 once scaled.
constexpr int64_t kSignedFourBytes = 2147483648LL;
constexpr int64_t kPrinterMultiplier = 10000;

// __builtin_mul_overflow (GCC and Clang) returns true on overflow and stores the wrapped product
// in `out`.
bool MulOverflows(int64_t a, int64_t b, int64_t& out) { return __builtin_mul_overflow(a, b, &out); }

// The value scaled to `decimals` places, or nothing when it has more places
// or does not fit.
std::optional<int64_t> Scaled(const Decimal& d, int decimals) {
    // For example 1.25 scaled to 4 places gives 12500. 1.255 scaled to 2 places gives nothing,
    // because places would be lost.
    if (d.decimals > decimals) return std::nullopt;
    int64_t value = d.mantissa;
    for (int k = d.decimals; k < decimals; ++k) {
        if (MulOverflows(value, 10, value)) return std::nullopt;
    }
    return value;
}

// Only spaces are trimmed. Tabs and line ends are kept.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// Collects errors without stopping, so one call reports every bad field. Its methods still return
// a value after a failure, so a caller can go on building the request text.
class Checker {
public:
    // A text field: UTF-8 in, code page 1250 out, at most `width` characters,
    // no control characters (a TAB or a line end would cut the request file's
    // structure).
    std::string text(const std::string& field, const std::string& utf8, std::size_t width,
                     bool mayBeEmpty) {
        // Tested on the UTF-8 bytes before conversion. Multi-byte characters use only bytes of
        // 0x80 and above, so they pass this test.
        for (unsigned char c : utf8) {
            if (c < 0x20 || c == 0x7F) {
                fail(field, "control characters (TAB, line ends, ...) are not allowed");
                return {};
            }
        }
        const Cp1250Text converted = Utf8ToCp1250(utf8);
        if (!converted.ok()) {
            fail(field, RefusalText(converted));
            return {};
        }
        // The width is counted in code page 1250 bytes, which is one byte per character. The text
        // is returned even when it is too long; the recorded error keeps Result from handing out
        // the files.
        if (!mayBeEmpty && converted.bytes.empty()) {
            fail(field, "must not be empty");
        } else if (converted.bytes.size() > width) {
            fail(field, "at most " + std::to_string(width) + " characters (has " +
                            std::to_string(converted.bytes.size()) + ")");
        }
        return converted.bytes;
    }

    // A number with at most `decimals` places whose magnitude scaled to
    // `scale` places stays below `limit`.
    void number(const std::string& field, const Decimal& value, int decimals, int64_t limitScaled,
                int scale, const std::string& limitText) {
        // Both limits are exclusive and apply to either sign. For example a quantity limit of
        // 100000000 at 3 places allows up to 99999.999, and 1.2345 fails for having 4 decimals.
        if (value.decimals > decimals) {
            fail(field, decimals == 0 ? "must be a whole number here"
                                      : "at most " + std::to_string(decimals) + " decimals");
            return;
        }
        const std::optional<int64_t> scaled = Scaled(value, scale);
        if (!scaled || *scaled >= limitScaled || *scaled <= -limitScaled) {
            fail(field, "out of range: " + limitText);
        }
    }

    void fail(const std::string& field, const std::string& message) {
        errors.push_back({field, message});
    }

    std::vector<FieldError> errors;
};

// Names a field by list and position, such as "lines[2].price". An empty field name gives
// "description[0]".
std::string Index(const char* list, std::size_t i, const char* field) {
    return std::string(list) + "[" + std::to_string(i) + "]" + (field[0] ? "." : "") + field;
}

bool IsVatGroup(const std::string& vat) {
    return vat.size() == 1 && vat[0] >= 'A' && vat[0] <= 'E';
}

// Hands back the files only when no check failed. Otherwise it returns just the errors, so nothing
// half-checked is written.
Checked Result(Checker& checker, RequestFiles files) {
    Checked result;
    if (checker.errors.empty()) {
        result.files = std::move(files);
    } else {
        result.errors = std::move(checker.errors);
    }
    return result;
}

// With multiplier 1, 2^32 reads as "below 4294967296". Otherwise the limit is shown in four-place
// units: "below 429496.7296".
std::string WholeLimit(int64_t limit, int64_t multiplier) {
    return "below " + FormatDecimal(multiplier == 1 ? Decimal{limit, 0} : Decimal{limit, 4});
}

}  // namespace

// Reads an optional sign, digits with at most one point, and an optional exponent of up to 3
// digits. The result is normalised. For example "1.50e2" reads 150 with 2 decimals, the exponent
// brings it to 0 decimals, and the result is 150. Plain "1.50" becomes 15 with 1 decimal.
std::optional<Decimal> ParseDecimal(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    Decimal d;
    int digits = 0;
    int significant = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // A second point ends the digits. It is then left unread, so the whole text is refused
        // below. ".5" and "5." are both accepted.
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        ++digits;
        if (d.mantissa != 0 || c != '0') ++significant;
        // Leading zeros are not counted. At most 18 significant digits keeps the mantissa within
        // int64_t.
        if (significant > 18) return std::nullopt;
        d.mantissa = d.mantissa * 10 + (c - '0');
        if (point) ++d.decimals;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) negativeExponent = text[i++] == '-';
        int exponent = 0;
        int exponentDigits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            exponent = exponent * 10 + (text[i] - '0');
            if (++exponentDigits > 3) return std::nullopt;
        }
        if (exponentDigits == 0) return std::nullopt;
        // A positive exponent lowers the decimals. For example "2e3" gives -3 decimals, which the
        // loop below turns into 2000 with 0 decimals.
        d.decimals += negativeExponent ? exponent : -exponent;
    }
    if (i != text.size()) return std::nullopt;
    while (d.decimals < 0) {
        if (MulOverflows(d.mantissa, 10, d.mantissa)) return std::nullopt;
        ++d.decimals;
    }
    while (d.decimals > 0 && d.mantissa % 10 == 0) {
        d.mantissa /= 10;
        --d.decimals;
    }
    // Refuses a value still finer than 18 places after normalising, such as "1e-19".
    if (d.decimals > 18) return std::nullopt;
    if (negative) d.mantissa = -d.mantissa;
    return d;
}

// Writes the shortest text of the value. For example {5, 3} is padded to "0005" and gives "0.005".
// {-15005, 2} gives "-150.05". {1500, 2} gives "15" once the trailing zeros and the point are
// dropped. A zero never gets a minus sign.
std::string FormatDecimal(Decimal value) {
    const bool negative = value.mantissa < 0;
    std::string digits = std::to_string(negative ? -value.mantissa : value.mantissa);
    if (value.decimals > 0) {
        if (digits.size() <= static_cast<std::size_t>(value.decimals)) {
            digits.insert(0, static_cast<std::size_t>(value.decimals) - digits.size() + 1, '0');
        }
        digits.insert(digits.size() - static_cast<std::size_t>(value.decimals), ".");
        while (digits.back() == '0') digits.pop_back();
        if (digits.back() == '.') digits.pop_back();
    }
    return (negative && digits != "0" ? "-" : "") + digits;
}

const char* RequestFileName(Kind kind) {
    switch (kind) {
        case Kind::Sale: return "VANZARI.TXT";
        case Kind::ReportX: return "RAPX.TXT";
        case Kind::ReportZ: return "RAPZ.TXT";
        case Kind::Cash: return "SUME.TXT";
        case Kind::Display: return "FTEXT.TXT";
        case Kind::Drawer: return "SERTAR.TXT";
        case Kind::Function: return "FCT.TXT";
        case Kind::NonFiscal: return "NEFISCAL.TXT";
        case Kind::PeriodicReport: return "RAPPER.TXT";
    }
    return "";
}

// Nothing means the kind has no answer file to wait for: the x-report, the display, the drawer and
// the non-fiscal receipt. Callers must test for nullptr.
const char* AnswerFileName(Kind kind) {
    switch (kind) {
        case Kind::Sale: return "BON.TXT";
        case Kind::ReportZ: return "RSPRAPZ.TXT";
        case Kind::Cash: return "RSPSUME.TXT";
        case Kind::Function: return "FCTRSP.TXT";
        case Kind::PeriodicReport: return "RSPPER.TXT";
        default: return nullptr;
    }
}

// These names are the request words veltar2000-request accepts.
const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Sale: return "sale";
        case Kind::ReportX: return "x-report";
        case Kind::ReportZ: return "z-report";
        case Kind::Cash: return "cash";
        case Kind::Display: return "display";
        case Kind::Drawer: return "drawer";
        case Kind::Function: return "function";
        case Kind::NonFiscal: return "nonfiscal";
        case Kind::PeriodicReport: return "periodic-report";
    }
    return "";
}

// A decimal scaled to `decimals` places as a whole number (cut, as the
// printer's library cuts a price's decimals).
int64_t Cut(const Decimal& d, int decimals) {
    // Cuts toward zero. For example 12.3456 to 2 places gives 1234, and -1.239 to 2 places gives
    // -123.
    int64_t v = d.mantissa;
    for (int k = d.decimals; k < decimals; ++k) v *= 10;
    for (int k = decimals; k < d.decimals; ++k) v /= 10;
    return v;
}

// The whole sale as the printer will total it, with the bridge's own
// arithmetic: a sale the printer would refuse to total is refused here too,
// naming the field that makes it so.
void CheckWholeSale(Checker& check, const Sale& sale, int64_t multiplier) {
    namespace rt = veltar::receipt_totals;
    constexpr int64_t kLargestPortion = 20000;  // the bridge's largest quantity in one command
    rt::Receipt r;
    for (std::size_t i = 0; i < sale.lines.size(); ++i) {
        const SaleLine& line = sale.lines[i];
        // The quantity in millionths, without its sign, which travels in `negative`. It is split
        // into parts of at most 20000 units. For example 45000 becomes three lines of 20000, 20000
        // and 5000 that share one source.
        int64_t remaining = std::llabs(Cut(line.quantity, 6));
        bool first = true;
        while (remaining > 0) {
            const int64_t part = std::min(remaining, kLargestPortion * 1'000'000);
            rt::Line l;
            l.quantityMillionths = part;
            l.unitPrice = Cut(line.price, multiplier == 1 ? 0 : 4);
            // Only the first part carries the line's percent, so that it is not applied once per
            // part.
            l.percentHundredths = first ? static_cast<int32_t>(Cut(line.percent, 2)) : 0;
            l.negative = line.quantity.mantissa < 0;
            // VAT group E is passed to the totals as a space.
            l.group = line.vat == "E" ? ' ' : line.vat[0];
            l.source = i;
            r.lines.push_back(l);
            remaining -= part;
            first = false;
        }
    }
    for (const Adjustment& a : sale.adjustments) {
        rt::Adjustment x;
        x.percentage = a.percent;
        x.value = a.percent ? Cut(a.value, 2) : Cut(a.value, multiplier == 1 ? 0 : 4);
        x.group = a.vat == "E" ? ' ' : a.vat[0];
        r.adjustments.push_back(x);
    }
    for (const Payment& p : sale.payments) {
        // By this point CheckSale has already required a mode, so the default 'C' only covers an
        // empty one.
        r.payments.push_back({p.mode.empty() ? 'C' : p.mode[0], Cut(p.amount, multiplier == 1 ? 0 : 4)});
    }
    const rt::Verdict v = rt::Check(r);
    if (v.ok()) return;
    // The fault is turned into the sale field that causes it. A negative group is blamed on the
    // first adjustment of that group, and any fault not mapped stays on "lines".
    std::string field = "lines";
    switch (v.fault) {
        case rt::Fault::EmptyGroupDiscount:
        case rt::Fault::PercentOutOfRange:
            field = Index("adjustments", v.index, v.fault == rt::Fault::EmptyGroupDiscount ? "vat" : "value");
            break;
        case rt::Fault::LineTooLarge:
        case rt::Fault::UnknownGroup: field = Index("lines", v.index, "price"); break;
        case rt::Fault::PaymentTooLarge: field = Index("payments", v.index, "amount"); break;
        case rt::Fault::NegativeGroup:
            for (std::size_t k = 0; k < sale.adjustments.size(); ++k) {
                if ((sale.adjustments[k].vat == "E" ? ' ' : sale.adjustments[k].vat[0]) == v.group) {
                    field = Index("adjustments", k, "value");
                    break;
                }
            }
            break;
        default: break;
    }
    check.fail(field, rt::Describe(v));
}

Checked CheckSale(const Sale& sale, PrinterUnits units) {
    Checker check;
    // m is 1 for a printer in whole lei and 10000 otherwise. Every limit below depends on it.
    const int64_t m = units.multiplier == 1 ? 1 : kPrinterMultiplier;
    // Amounts reach the printer as whole numbers after the multiplier: with
    // 1 a decimal part would be lost there, so it is refused here.
    const int priceDecimals = m == 1 ? 0 : 3;
    const int moneyDecimals = m == 1 ? 0 : 2;
    RequestFiles files;
    files.kind = Kind::Sale;
    std::string& out = files.request;
    // The sale is still scanned after this error, so the other fields are reported too.
    if (sale.lines.empty()) check.fail("lines", "a sale needs at least one line");
    for (std::size_t i = 0; i < sale.lines.size(); ++i) {
        const SaleLine& line = sale.lines[i];
        const std::string name = check.text(Index("lines", i, "name"), Trim(line.name), kTextWidth, false);
        // A line that starts with "$" is the payment line for the bridge.
        if (!name.empty() && name[0] == '$') check.fail(Index("lines", i, "name"), "must not start with '$'");
        if (line.quantity.mantissa == 0) {
            check.fail(Index("lines", i, "quantity"), "must not be 0");
        } else {
            // A nonzero quantity needs at most 3 decimals and must stay below 100000000
            // thousandths in magnitude.
            check.number(Index("lines", i, "quantity"), line.quantity, 3, 100000000, 3,
                         "from -99999.999 to 99999.999");
        }
        if (line.price.mantissa < 0) {
            check.fail(Index("lines", i, "price"), "must not be negative (a negative quantity corrects)");
        } else {
            // With m of 10000 the price is scaled to 4 places and must stay below 2^32. Because 3
            // decimals are allowed, the top price is 429496.729.
            check.number(Index("lines", i, "price"), line.price, priceDecimals, kFourBytes,
                         m == 1 ? 0 : 4, WholeLimit(kFourBytes, m));
        }
        if (!IsVatGroup(line.vat)) check.fail(Index("lines", i, "vat"), "must be one of A, B, C, D, E");
        // The percent is checked only when it is set. Its magnitude must stay below 10000
        // hundredths.
        if (line.percent.mantissa != 0) {
            check.number(Index("lines", i, "percent"), line.percent, 2, 10000, 2, "from -99.99 to 99.99");
        }
        // Writes name, quantity, price, VAT group and an optional percent, each followed by a TAB,
        // then CRLF. For example "Paine\t2\t3.5\tA\t\r\n". This is the same form ParseNativeSale
        // reads.
        out += name + "\t" + FormatDecimal(line.quantity) + "\t" + FormatDecimal(line.price) + "\t" +
               line.vat + "\t";
        if (line.percent.mantissa != 0) out += FormatDecimal(line.percent) + "\t";
        out += kLineEnd;
    }
    for (std::size_t i = 0; i < sale.adjustments.size(); ++i) {
        const Adjustment& a = sale.adjustments[i];
        const std::string field = Index("adjustments", i, "value");
        if (a.value.mantissa == 0) {
            check.fail(field, "must not be 0");
        } else if (a.percent) {
            // The limit of 10001 hundredths lets a percent adjustment reach ±100 exactly.
            check.number(field, a.value, 2, 10001, 2, "from -100 to 100");
        } else {
            check.number(field, a.value, moneyDecimals, kSignedFourBytes, m == 1 ? 0 : 4,
                         WholeLimit(kSignedFourBytes, m));
        }
        if (!IsVatGroup(a.vat)) check.fail(Index("adjustments", i, "vat"), "must be one of A, B, C, D, E");
        // ',' marks a percent and ':' an amount. For example "%\t,\t10\tA\t\r\n".
        out += std::string("%\t") + (a.percent ? "," : ":") + "\t" + FormatDecimal(a.value) + "\t" + a.vat +
               "\t" + kLineEnd;
    }
    // All payments go on one "$" line as mode and amount pairs, each followed by a TAB. The line
    // is left out when there are no payments.
    if (!sale.payments.empty()) {
        out += "$\t";
        for (std::size_t i = 0; i < sale.payments.size(); ++i) {
            const Payment& p = sale.payments[i];
            std::string mode = p.mode;
            // The mode is upper-cased for both the check and the file, so "c" is written as "C".
            for (char& c : mode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (mode != "C" && mode != "A" && mode != "E" && mode != "N") {
                check.fail(Index("payments", i, "mode"), "must be one of C, A, E, N");
            }
            if (p.amount.mantissa <= 0) {
                check.fail(Index("payments", i, "amount"), "must be above 0");
            } else {
                check.number(Index("payments", i, "amount"), p.amount, moneyDecimals, kFourBytes,
                             m == 1 ? 0 : 4, WholeLimit(kFourBytes, m));
            }
            out += mode + "\t" + FormatDecimal(p.amount) + "\t";
        }
        out += kLineEnd;
    }
    // Description lines may be empty. Each one gets its own CRLF in the companion file
    // DESCRIERE.TXT.
    if (sale.description.size() > kDescriptionLines) {
        check.fail("description", "at most 11 lines (has " + std::to_string(sale.description.size()) + ")");
    } else if (!sale.description.empty()) {
        std::string text;
        for (std::size_t i = 0; i < sale.description.size(); ++i) {
            text += check.text(Index("description", i, ""), sale.description[i], kTextWidth, true) + kLineEnd;
        }
        files.companions.emplace_back("DESCRIERE.TXT", text);
    }
    if (sale.buyerTaxCode) {
        // Checked by the rule the bridge itself applies to CIF.TXT.
        const TaxCodeCheck code = CheckBuyerTaxCode(*sale.buyerTaxCode);
        if (!code.ok()) {
            check.fail("buyer_tax_code", TaxCodeFaultText(code.fault));
        } else {
            // The checked code as CheckBuyerTaxCode returns it is written, not the text as it was
            // given.
            files.companions.emplace_back(kBuyerTaxCodeFile, code.code + kLineEnd);
        }
    }
    // The totals read vat[0] and the cut amounts. They rely on the checks above, so they run only
    // after every field has passed.
    if (check.errors.empty()) CheckWholeSale(check, sale, m);
    return Result(check, std::move(files));
}

Checked CheckPeriodicReport(const std::string& from, const std::string& to, bool detailed) {
    Checker check;
    // YYYY-MM-DD of a day that exists, as dd.mm.yyyy for the bridge.
    const auto day = [&](const char* field, const std::string& text) -> std::string {
        int y = 0, m = 0, d = 0;
        char end = 0;
        // Returning 3 means nothing followed the day, and the size and dashes fix the shape. For
        // example "2024-3-01" is refused because its size is not 10.
        const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                            std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &end) == 3;
        static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // By this rule 2000 is a leap year, so 2000-02-29 is accepted.
        const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
        if (!shaped || y < 2000 || y > 2029 || m < 1 || m > 12 || d < 1 ||
            d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) {
            check.fail(field, "must be a day as YYYY-MM-DD, years 2000 to 2029 (the printer keeps two digits)");
            return {};
        }
        // Checked above: two digits of day and month, four of the year.
        const auto two = [](int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); };
        return two(d) + "." + two(m) + "." + std::to_string(y);
    };
    const std::string start = day("from", from);
    const std::string end = day("to", to);
    // Both texts are fixed-width YYYY-MM-DD, so comparing them as strings compares them as days.
    if (!start.empty() && !end.empty() && to < from) check.fail("to", "must not be before from");
    // For example "01.03.2024\t31.03.2024\tS\t\r\n". A 'D' asks for the detailed report.
    return Result(check, RequestFiles{Kind::PeriodicReport, {}, start + "\t" + end + "\t" + (detailed ? "D" : "S") + "\t" + kLineEnd});
}

Checked CheckReportX() {
    Checker check;
    // There is nothing to check, so the request always gets files, and its text is empty.
    return Result(check, RequestFiles{Kind::ReportX, {}, ""});
}

Checked CheckReportZ() {
    Checker check;
    return Result(check, RequestFiles{Kind::ReportZ, {}, ""});
}

Checked CheckCash(const Decimal& amount, PrinterUnits units) {
    namespace rt = veltar::receipt_totals;
    Checker check;
    // The bridge multiplies the amount by its leu factor (10000 for a printer
    // in new lei, 1 for one in whole old lei), and the printer reads the
    // product as a whole number in a four-byte field.
    const bool oldLei = units.cashDecimals == 0;
    const int64_t factor = oldLei ? 1 : 10000;
    const std::string range = oldLei ? "from -4294967295 to 4294967295" : "from -429496.72 to 429496.72";
    Decimal value = amount;  // 150.00 is as whole as 150
    // Trailing zeros are removed first, so 150.00 counts as whole in the decimal tests below.
    while (value.decimals > 0 && value.mantissa % 10 == 0) {
        value.mantissa /= 10;
        --value.decimals;
    }
    // The shared rule decides; only an amount finer than the files' four
    // decimals (which only old lei can reach here) cannot be handed to it.
    const char* const kNoDecimals = "the printer counts whole lei (old lei): no decimals";
    // With new lei, more than 2 decimals is refused as it was given. With old lei, a value finer
    // than 4 places cannot be scaled, and rt::CheckCash reports any fraction left. For example
    // 150.5 in new lei is scaled to 1505000.
    if (!oldLei && amount.decimals > 2) {
        check.fail("amount", "at most 2 decimals");
    } else if (value.decimals > 4) {
        check.fail("amount", kNoDecimals);
    } else if (const std::optional<int64_t> scaled = Scaled(value, 4); !scaled) {
        check.fail("amount", "out of range: " + range);
    } else {
        switch (rt::CheckCash(*scaled, factor)) {
            case rt::CashFault::None: break;
            case rt::CashFault::Fraction: check.fail("amount", kNoDecimals); break;
            case rt::CashFault::TooLarge: check.fail("amount", "out of range: " + range); break;
        }
    }
    // The amount is written as FormatDecimal gives it. For example -150.5 becomes "-150.5\r\n",
    // and 0 asks for the sums.
    return Result(check, RequestFiles{Kind::Cash, {}, FormatDecimal(amount) + kLineEnd});
}

Checked CheckDisplay(const std::string& text) {
    Checker check;
    const std::string bytes = check.text("text", text, kTextWidth, true);
    return Result(check, RequestFiles{Kind::Display, {}, bytes + kLineEnd});
}

Checked CheckDrawer() {
    Checker check;
    return Result(check, RequestFiles{Kind::Drawer, {}, ""});
}

Checked CheckFunction(int code, const std::optional<std::string>& parameter) {
    Checker check;
    static constexpr int kCodes[] = {2, 14, 16, 32, 36, 37};
    // The bridge sends nothing and answers nothing for any other code, so a
    // caller would wait for an answer that never comes.
    if (std::find(std::begin(kCodes), std::end(kCodes), code) == std::end(kCodes)) {
        check.fail("code", "must be one of 2, 14, 16, 32, 36, 37");
    }
    // Code 16 with its text is written as "16,TEXT".
    std::string line = std::to_string(code);
    if (parameter) {
        if (code != 16) {
            check.fail("parameter", "only function 16 takes a parameter");
        } else {
            line += "," + check.text("parameter", Trim(*parameter), kTextWidth, true);
        }
    }
    return Result(check, RequestFiles{Kind::Function, {}, line + kLineEnd});
}

Checked CheckNonFiscal(const std::vector<std::string>& lines) {
    Checker check;
    std::string out;
    if (lines.empty()) check.fail("lines", "a non-fiscal receipt needs at least one line");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string field = Index("lines", i, "");
        // Lines may be empty. Each one is limited to 40 characters.
        const std::string bytes = check.text(field, lines[i], kTextWidth, true);
        // A line "$" alone would end this receipt and start another.
        if (Trim(bytes) == "$") check.fail(field, "a line of '$' alone is not printable text");
        out += bytes + kLineEnd;
    }
    return Result(check, RequestFiles{Kind::NonFiscal, {}, out});
}

std::optional<Sale> ParseNativeSale(const std::string& raw, std::vector<FieldError>& errors,
                                    TextEncoding encoding) {
    // Forced UTF-8 that is not valid gives one error for the whole file, and no lines are read.
    if (encoding == TextEncoding::Utf8 && !IsValidUtf8(raw)) {
        errors.push_back({"file", "the text is not valid UTF-8"});
        return std::nullopt;
    }
    const bool utf8 = encoding == TextEncoding::Utf8 || (encoding == TextEncoding::Guess && IsValidUtf8(raw));
    // Code page 1250 input is turned into UTF-8 here. The Checker converts it back when it writes
    // the request.
    const std::string bytes = utf8 ? raw : Cp1250ToUtf8(raw);
    std::vector<std::string> lines;
    std::string current;
    // CR, LF or CRLF each end a line. For example "a\r\n" gives only "a". A last line without a
    // line end is kept.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            current += c;
        }
    }
    if (!current.empty()) lines.push_back(current);
    // A trailing TAB gives a last empty field. For example "Paine\t2\t3.5\tA\t" splits into five
    // fields, the last of them empty.
    const auto split = [](const std::string& line) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        fields.push_back(line.substr(start));
        return fields;
    };
    const auto number = [&](const std::string& field, const std::string& text, Decimal& out) {
        const std::optional<Decimal> d = ParseDecimal(Trim(text));
        if (!d) {
            errors.push_back({field, "'" + text + "' is not a number (use a point for decimals)"});
        } else {
            out = *d;
        }
    };
    Sale sale;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const std::string where = "line " + std::to_string(n + 1);
        // The first empty line ends the sale. Any lines after it are not read.
        if (line.empty()) break;
        const std::vector<std::string> f = split(line);
        if (line[0] == '$' || line[0] == '\x07') {
            if (line.size() < 2 || line[1] != '\t') {
                errors.push_back({where, "the payment line starts with '$' and a TAB"});
                break;
            }
            // For example "$\tC\t100\t" splits into "$", "C", "100" and "". After the "$" and the
            // final empty field, the rest must form mode and amount pairs.
            if (f.back() != "" || (f.size() - 2) % 2 != 0) {
                errors.push_back({where, "payments are pairs of mode and amount, each followed by a TAB"});
                break;
            }
            for (std::size_t k = 1; k + 2 < f.size(); k += 2) {
                Payment p;
                p.mode = Trim(f[k]);
                number(where + " payment " + std::to_string(k / 2 + 1), f[k + 1], p.amount);
                sale.payments.push_back(p);
            }
            // A payment line is the last line read. Anything after it is ignored.
            break;
        }
        if (line.size() > 1 && line[0] == '%' && line[1] == '\t') {
            Adjustment a;
            const std::string kind = f.size() > 1 ? Trim(f[1]) : "";
            if (kind != "," && kind != ":") {
                errors.push_back({where, "the kind of a markup or discount is ',' (percent) or ':' (amount)"});
                // A bad adjustment is skipped with its error, and parsing goes on so that later
                // lines are still reported.
                continue;
            }
            a.percent = kind == ",";
            number(where, f.size() > 2 ? f[2] : "", a.value);
            // A missing VAT group is left empty, and CheckSale refuses it later.
            a.vat = f.size() > 3 ? Trim(f[3]) : "";
            sale.adjustments.push_back(a);
            continue;
        }
        // A sale line needs four values and the empty field after the last TAB. The percent is
        // read only from a nonblank fifth value. For example "Paine\t2\t3.5\tA\t5\t" has a percent
        // of 5.
        if (f.size() < 5) {
            errors.push_back({where, "a sale line is name, quantity, price and VAT group, each followed by a TAB"});
            continue;
        }
        SaleLine s;
        s.name = f[0];
        number(where + " quantity", f[1], s.quantity);
        number(where + " price", f[2], s.price);
        s.vat = Trim(f[3]);
        if (f.size() >= 6 && !Trim(f[4]).empty()) number(where + " percent", f[4], s.percent);
        sale.lines.push_back(s);
    }
    // Any error gives no sale at all, so the caller works from the errors alone.
    if (!errors.empty()) return std::nullopt;
    return sale;
}

}  // namespace veltar::client
