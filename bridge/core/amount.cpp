/*
 * Implements Amount's fixed-point arithmetic, its reading from and writing to text, and packed BCD
 * conversion. Products, quotients and rounding are worked out in 128-bit integers, rounded by
 * DivideHalfEven and passed through CheckedAmount, which throws the overflow error once a result
 * leaves the 64-bit range. Both number readers feed their characters to a DecimalBuilder. It keeps
 * four fraction digits, the fifth digit and a flag for any later nonzero digit, and rounds only
 * once at the end. RegionalFormat supplies the separators that ReadRegionalNumber accepts.
 */
#include "amount.h"

#include <clocale>
#include <cmath>
#include <limits>

#include "failure.h"

namespace veltar {
namespace {

using Wide = __int128;

// Indexed by 4 - decimals in roundTo, so 2 decimals give a step of 100 raw units.
constexpr int64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000};

// Narrows a 128-bit intermediate to an Amount, throwing the overflow error instead of truncating.
Amount CheckedAmount(Wide value) {
    if (value > std::numeric_limits<int64_t>::max() ||
        value < std::numeric_limits<int64_t>::min()) {
        ThrowAmountOverflow();
    }
    return Amount::fromRaw(static_cast<int64_t>(value));
}

// Quotient of two integers, the remainder rounded halves to even. `divisor` > 0.
Wide DivideHalfEven(Wide dividend, Wide divisor) {
    Wide quotient = dividend / divisor;
    Wide remainder = dividend % divisor;
    // C++ division truncates towards zero; for -25 / 10 it gives -2 rem -5, corrected here to -3
    // rem 5.
    if (remainder < 0) {  // make the remainder non-negative: floor division
        remainder += divisor;
        quotient -= 1;
    }
    Wide twice = remainder * 2;
    // Exactly half rounds to the even quotient: 35 / 10 gives 3 rem 5, so 4; -25 / 10 gives -3 rem
    // 5, -3 is odd, so -2.
    if (twice > divisor || (twice == divisor && quotient % 2 != 0)) quotient += 1;
    return quotient;
}

}  // namespace

void ThrowAmountOverflow() {
    throw RuntimeError(error_number::kOverflow, "Overflow");
}

Amount Amount::fromDouble(double value) {
    // Non-finite scaled values are refused as overflow too, so NaN and infinities never reach the
    // cast.
    double scaled = value * static_cast<double>(kScale);
    // 2^63 is the first double that no longer fits into the raw count.
    if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 ||
        scaled < -9223372036854775808.0) {
        ThrowAmountOverflow();
    }
    // The floating-point unit's default rounding mode takes halves to even.
    return Amount{static_cast<int64_t>(std::nearbyint(scaled))};
}

int64_t Amount::roundToInteger() const {
    // 2.5 (raw 25000) gives 2 and 3.5 gives 4; the rounding is symmetric for negatives.
    return static_cast<int64_t>(DivideHalfEven(raw, kScale));
}

Amount Amount::roundTo(int decimals) const {
    if (decimals < 0 || decimals > 4) {
        throw RuntimeError(error_number::kInvalidArgument, "Invalid procedure call or argument");
    }
    // Rounds the raw count to a multiple of step: raw 12350 (1.2350) to 2 decimals gives 123 rem
    // 50, a tie with 123 odd, so 12400 = 1.24.
    int64_t step = kPowersOfTen[4 - decimals];
    return CheckedAmount(DivideHalfEven(raw, step) * step);
}

Amount operator*(Amount a, Amount b) {
    // The raw product carries the scale twice, so one division by kScale restores it: 1.5 * 2.5 =
    // 15000 * 25000 / 10000 = 37500 = 3.75.
    return CheckedAmount(DivideHalfEven(static_cast<Wide>(a.raw) * b.raw, Amount::kScale));
}

Amount operator/(Amount a, Amount b) {
    if (b.raw == 0) throw RuntimeError(error_number::kDivisionByZero, "Division by zero");
    // The dividend is scaled up first to keep four places: 1 / 3 = 100000000 / 30000, which rounds
    // to 3333.
    Wide dividend = static_cast<Wide>(a.raw) * Amount::kScale;
    Wide divisor = b.raw;
    // DivideHalfEven needs a positive divisor, so both signs are flipped, leaving the quotient
    // unchanged.
    if (divisor < 0) {
        dividend = -dividend;
        divisor = -divisor;
    }
    return CheckedAmount(DivideHalfEven(dividend, divisor));
}

RegionalFormat RegionalFormat::fromCurrentLocale() {
    RegionalFormat format;
    const lconv* conventions = std::localeconv();
    format.decimal = '.';
    format.thousands = '\0';
    if (conventions != nullptr) {
        // A separator is taken only when it is exactly one byte; otherwise the defaults set above
        // stay.
        if (conventions->decimal_point != nullptr && conventions->decimal_point[0] != '\0' &&
            conventions->decimal_point[1] == '\0') {
            format.decimal = conventions->decimal_point[0];
        }
        // A multi-byte separator (a UTF-8 no-break space) cannot occur in our 8-bit texts.
        if (conventions->thousands_sep != nullptr && conventions->thousands_sep[0] != '\0' &&
            conventions->thousands_sep[1] == '\0') {
            format.thousands = conventions->thousands_sep[0];
        }
    }
    // When both separators are the same character, the thousands separator is dropped so the
    // decimal separator still parses.
    if (format.thousands == format.decimal) format.thousands = '\0';
    return format;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Collects the digits of a decimal number exactly and rounds the fraction to
// four places, halves to even, looking at every digit beyond the fourth.
class DecimalBuilder {
public:
    void addWholeDigit(char c) {
        // Past 2^100 further digits are ignored and only overflow is flagged, which keeps the
        // 128-bit accumulator from wrapping before result() reports it.
        if (whole_ > kLimit) overflow_ = true;
        else whole_ = whole_ * 10 + (c - '0');
        anyDigit_ = true;
    }
    void addFractionDigit(char c) {
        anyDigit_ = true;
        if (fractionDigits_ < 4) {
            fraction_ = fraction_ * 10 + (c - '0');
        } else if (fractionDigits_ == 4) {
            // The fifth fraction digit decides the rounding; any nonzero digit after it marks the
            // value as above an exact half.
            roundingDigit_ = c - '0';
        } else if (c != '0') {
            stickyNonZero_ = true;
        }
        ++fractionDigits_;
    }
    bool anyDigit() const { return anyDigit_; }
    // Throws RuntimeError(kOverflow) when the value does not fit.
    Amount result(bool negative) const {
        if (overflow_) ThrowAmountOverflow();
        Wide scaled = fraction_;
        // Pads the fraction to four places: ".5" holds 5 and becomes 5000.
        for (int i = fractionDigits_; i < 4; ++i) scaled *= 10;
        Wide value = whole_ * Amount::kScale + scaled;
        // An exact 5 with nothing after it rounds to even on the magnitude, so 0.00005 reads as 0
        // and 0.00015 as 0.0002; the sign is applied afterwards.
        if (roundingDigit_ > 5 || (roundingDigit_ == 5 && (stickyNonZero_ || value % 2 != 0))) {
            value += 1;
        }
        return CheckedAmount(negative ? -value : value);
    }

private:
    static constexpr Wide kLimit = Wide(1) << 100;
    Wide whole_ = 0;
    Wide fraction_ = 0;
    int fractionDigits_ = 0;
    int roundingDigit_ = 0;
    bool stickyNonZero_ = false;
    bool anyDigit_ = false;
    bool overflow_ = false;
};

// Returns the error rather than throwing it, so callers write throw TypeMismatch().
RuntimeError TypeMismatch() { return RuntimeError(error_number::kTypeMismatch, "Type mismatch"); }

}  // namespace

Amount ReadLeadingNumber(std::string_view text, bool* ok) {
    // ok stays true for text with no digits, which reads as 0; only overflow clears it. "
    // -12.34567x" gives -12.3457.
    if (ok != nullptr) *ok = true;
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    DecimalBuilder number;
    while (i < text.size() && IsDigit(text[i])) number.addWholeDigit(text[i++]);
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) number.addFractionDigit(text[i++]);
    }
    if (!number.anyDigit()) return Amount{};
    try {
        return number.result(negative);
    } catch (const RuntimeError&) {
        if (ok != nullptr) *ok = false;
        return Amount{};
    }
}

Amount ReadRegionalNumber(std::string_view text, const RegionalFormat& format) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    std::size_t i = begin;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    DecimalBuilder number;
    // A thousands separator is skipped only after at least one digit, so ",5" fails while "1,234"
    // reads as 1234.
    for (; i < end; ++i) {
        char c = text[i];
        if (IsDigit(c)) number.addWholeDigit(c);
        else if (format.thousands != '\0' && c == format.thousands && number.anyDigit()) continue;
        else break;
    }
    if (i < end && text[i] == format.decimal) {
        ++i;
        for (; i < end && IsDigit(text[i]); ++i) number.addFractionDigit(text[i]);
    }
    // Everything up to the trimmed end must be used, so "12a", "-" and "" all throw.
    if (i != end || !number.anyDigit()) throw TypeMismatch();
    return number.result(negative);
}

std::string FormatGeneral(Amount value, char decimal) {
    // Work on the magnitude as unsigned so that the smallest amount has one too.
    bool negative = value.raw < 0;
    // Negating in unsigned arithmetic also gives a magnitude for the most negative raw value,
    // which has no positive int64 counterpart.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value.raw)
                                  : static_cast<uint64_t>(value.raw);
    std::string text = negative ? "-" : "";
    text += std::to_string(magnitude / Amount::kScale);
    uint64_t fraction = magnitude % Amount::kScale;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        // raw -500 gives fraction 500, padded to "0500" and trimmed to "05", so the text is
        // "-0.05".
        digits.insert(0, 4 - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        text += decimal;
        text += digits;
    }
    return text;
}

uint8_t ToPackedBcd(int value) {
    if (value < 0 || value > 99) {
        throw RuntimeError(error_number::kInvalidArgument, "Invalid procedure call or argument");
    }
    // 47 becomes 0x47: 4 in the high half, 7 in the low half.
    return static_cast<uint8_t>((value / 10) << 4 | (value % 10));
}

int FromPackedBcd(uint8_t byte) {
    int tens = byte >> 4;
    int units = byte & 0x0F;
    if (tens > 9 || units > 9) throw TypeMismatch();
    return tens * 10 + units;
}

}  // namespace veltar
