/*
 * Implements the receipt rules that the bridge shares with its clients: the buyer tax code check
 * with its English and Romanian reasons, the printed tax code line, an FNV-1a fingerprint, and
 * writing and reading the receipt identity answer. CheckBuyerTaxCode trims the text, takes off an
 * optional RO prefix, then tests digits, length, leading zero and control digit in that order,
 * reporting only the first fault. ParseReceiptIdentity reads back what FormatReceiptIdentity
 * writes: it splits on CR or LF and requires every key the formatter emits.
 */
#include "core/receipt_rules.h"

#include <charconv>
#include <map>

namespace veltar {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are trimmed; a CR or LF stays and later fails the digit test.
std::string Trim(const std::string& text) {
    std::size_t first = 0;
    while (first < text.size() && IsBlank(text[first])) ++first;
    std::size_t last = text.size();
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// from_chars takes a leading minus but no plus sign or blanks, and the whole text must be
// consumed: "12a" and an out-of-range number both give nothing.
std::optional<int64_t> WholeNumber(const std::string& text) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

TaxCodeCheck CheckBuyerTaxCode(const std::string& text) {
    TaxCodeCheck check;
    std::string rest = Trim(text);
    if (rest.empty()) {
        check.fault = TaxCodeFault::Empty;
        return check;
    }
    std::string prefix;
    // The prefix is matched in any case but stored as "RO". "RO" alone leaves no digits, passes
    // the digit loop and fails on Length.
    if (rest.size() >= 2 && (rest[0] == 'R' || rest[0] == 'r') && (rest[1] == 'O' || rest[1] == 'o')) {
        prefix = "RO";
        rest = Trim(rest.substr(2));
    }
    for (char c : rest) {
        if (!IsDigit(c)) {
            check.fault = TaxCodeFault::NotDigits;
            return check;
        }
    }
    // Length is tested after the digits, so "12a" reports NotDigits rather than Length.
    if (rest.size() < 2 || rest.size() > 10) {
        check.fault = TaxCodeFault::Length;
        return check;
    }
    if (rest[0] == '0') {
        check.fault = TaxCodeFault::LeadingZero;
        return check;
    }
    static constexpr int kWeights[9] = {7, 5, 3, 2, 1, 7, 5, 3, 2};
    // The digits before the control digit are left-padded with zeros to nine so the weights align
    // from the right. Example "19": body "000000001", sum 1×2 = 2, control 20 % 11 = 9, which
    // matches the last digit.
    const std::string body = std::string(10 - rest.size(), '0') + rest.substr(0, rest.size() - 1);
    int sum = 0;
    for (std::size_t i = 0; i < 9; ++i) sum += (body[i] - '0') * kWeights[i];
    int control = sum * 10 % 11;
    if (control == 10) control = 0;
    if (control != rest.back() - '0') {
        check.fault = TaxCodeFault::ControlDigit;
        return check;
    }
    // The normalized code is set only on success; every fault returns with code empty.
    check.code = prefix + rest;
    return check;
}

const char* TaxCodeFaultText(TaxCodeFault fault) {
    switch (fault) {
        case TaxCodeFault::None: return "";
        case TaxCodeFault::Empty: return "is empty";
        case TaxCodeFault::NotDigits: return "must be digits, optionally after \"RO\"";
        case TaxCodeFault::Length: return "must have 2 to 10 digits";
        case TaxCodeFault::LeadingZero: return "must not start with 0";
        case TaxCodeFault::ControlDigit: return "control digit does not match: not a Romanian tax code";
    }
    // Reached only for a value outside the listed enumerators.
    return "is not valid";
}

const char* TaxCodeFaultTextRo(TaxCodeFault fault) {
    switch (fault) {
        case TaxCodeFault::None: return "";
        case TaxCodeFault::Empty: return "este gol";
        case TaxCodeFault::NotDigits: return "trebuie sa contina doar cifre, eventual dupa RO";
        case TaxCodeFault::Length: return "trebuie sa aiba intre 2 si 10 cifre";
        case TaxCodeFault::LeadingZero: return "nu poate incepe cu 0";
        case TaxCodeFault::ControlDigit: return "cifra de control nu corespunde";
    }
    return "nu este valid";
}

std::string BuyerTaxCodeLine(const std::string& normalizedCode) {
    return "CIF CUMPARATOR: " + normalizedCode;
}

// The 64-bit FNV-1a offset basis and prime; bytes are taken as unsigned so those above 0x7F hash
// as 128 to 255.
std::string Fnv1aHex(const std::string& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    // Fills from the last character backwards, four bits at a time, so the text is always 16
    // digits with leading zeros kept.
    for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = kHex[hash & 15];
    return out;
}

std::string FormatReceiptIdentity(const ReceiptIdentity& id) {
    // A value never carries a line end: the printer's texts are cut at one.
    auto clean = [](const std::string& v) { return v.substr(0, v.find_first_of("\r\n")); };
    // Keys go in a fixed order, each line ended by CR LF; a missing zNumber is written as an empty
    // value, which the parser reads back as none.
    return "request=" + clean(id.request) + "\r\n" +
           "receipt=" + std::to_string(id.receipt) + "\r\n" +
           "fiscal_series=" + clean(id.fiscalSeries) + "\r\n" +
           "fiscal_code=" + clean(id.fiscalCode) + "\r\n" +
           "printed_at=" + clean(id.printedAt) + "\r\n" +
           "z_number=" + (id.zNumber ? std::to_string(*id.zNumber) : std::string()) + "\r\n" +
           "buyer_tax_code=" + clean(id.buyerTaxCode) + "\r\n";
}

std::optional<ReceiptIdentity> ParseReceiptIdentity(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::size_t at = 0;
    // Each CR or LF ends a line, so CR LF leaves an empty line that has no '=' and is skipped; a
    // repeated key keeps its last value and unknown keys are ignored.
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
    }
    // Each of the seven keys must appear, even with an empty value.
    for (const char* key : {"request", "receipt", "fiscal_series", "fiscal_code", "printed_at",
                            "z_number", "buyer_tax_code"}) {
        if (!keys.count(key)) return std::nullopt;
    }
    ReceiptIdentity id;
    id.request = keys["request"];
    const std::optional<int64_t> receipt = WholeNumber(keys["receipt"]);
    if (!receipt) return std::nullopt;
    id.receipt = *receipt;
    id.fiscalSeries = keys["fiscal_series"];
    id.fiscalCode = keys["fiscal_code"];
    id.printedAt = keys["printed_at"];
    // An empty z_number means unknown; any other text must be a whole number or the whole file is
    // refused. The text fields are taken as they are.
    if (!keys["z_number"].empty()) {
        id.zNumber = WholeNumber(keys["z_number"]);
        if (!id.zNumber) return std::nullopt;
    }
    id.buyerTaxCode = keys["buyer_tax_code"];
    return id;
}

}  // namespace veltar
