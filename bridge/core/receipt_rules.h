// What the bridge and its clients must agree on about a receipt, in one
// place: the buyer's tax code and how it is checked, the receipt's identity
// answer file BONID.TXT, and the fingerprint that ties an answer to the
// request bytes it answers. A small library of its own (no other part of the
// bridge), so the clients, which never link the bridge, check a code and
// read the answer exactly as the bridge does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltar {

// The companion request file of a sale that carries the buyer's tax code
// (one line), and the answer file written beside BON.TXT.
inline constexpr const char* kBuyerTaxCodeFile = "CIF.TXT";
inline constexpr const char* kReceiptIdentityFile = "BONID.TXT";

// A Romanian tax code (CIF/CUI): 2 to 10 digits, the last the control digit
// (weights 7 5 3 2 1 7 5 3 2 on the digits before it, aligned to the right;
// sum × 10 mod 11, 10 counting as 0), with or without the "RO" prefix of a
// VAT payer. Blanks around it and between "RO" and the digits are allowed;
// the prefix in any case.
enum class TaxCodeFault {
    None,
    Empty,
    NotDigits,     // a character other than a digit after the optional prefix
    Length,        // fewer than 2 or more than 10 digits
    LeadingZero,
    ControlDigit,  // the control digit does not match
};
struct TaxCodeCheck {
    TaxCodeFault fault = TaxCodeFault::None;
    std::string code;  // normalized: "RO" (upper case) when given, then the digits
    bool ok() const { return fault == TaxCodeFault::None; }
};
TaxCodeCheck CheckBuyerTaxCode(const std::string& text);
// Why, for a caller (English) and for the operator and ERR.TXT (Romanian).
const char* TaxCodeFaultText(TaxCodeFault fault);
const char* TaxCodeFaultTextRo(TaxCodeFault fault);

// The text line printed on the receipt under the header.
std::string BuyerTaxCodeLine(const std::string& normalizedCode);

// 64-bit FNV-1a of the bytes, in 16 lower-case hexadecimal digits.
std::string Fnv1aHex(const std::string& bytes);

// BONID.TXT: key=value lines ended by CR LF, code page 1250. Written before
// BON.TXT at every completed sale, so it is complete when BON.TXT appears.
// `request` is Fnv1aHex of the VANZARI.TXT bytes the sale was printed from;
// a reader takes the file as its answer only when that and `receipt` match.
// A value the bridge does not know is written empty.
struct ReceiptIdentity {
    std::string request;
    int64_t receipt = 0;
    std::string fiscalSeries;
    std::string fiscalCode;
    std::string printedAt;                // printer's clock, "YYYY-MM-DDTHH:MM:SS"; empty: unknown
    std::optional<int64_t> zNumber;       // the day-end report the receipt belongs to
    std::string buyerTaxCode;             // normalized; empty: none

    friend bool operator==(const ReceiptIdentity&, const ReceiptIdentity&) = default;
};
std::string FormatReceiptIdentity(const ReceiptIdentity& identity);
// Nothing when the text is not such a file (a key missing, a number that is none).
std::optional<ReceiptIdentity> ParseReceiptIdentity(const std::string& text);

}  // namespace veltar
