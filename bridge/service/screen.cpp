/*
 * Shared helpers for reading typed boxes and printer replies, including the packed two-digit date
 * byte.
 */
#include "service/screen.h"

#include "core/log.h"

namespace veltar::service_detail {

std::string ReplyText(const std::string& buffer) {
    // Without a zero byte, find gives npos and the whole buffer is returned.
    return buffer.substr(0, buffer.find('\0'));
}

Amount BoxValue(std::string_view text) {
    bool fits = true;
    const Amount value = ReadLeadingNumber(text, &fits);
    if (!fits) ThrowAmountOverflow();
    return value;
}

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    // Division truncates toward zero, so a nonzero remainder with mixed signs steps down: -7/2
    // gives -3, corrected to -4.
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

}  // namespace

int64_t FloorToInteger(Amount value) { return FloorDiv(value.raw, Amount::kScale); }

uint8_t EncodeDateByte(Amount value) {
    constexpr int64_t kHundred = 100 * Amount::kScale;
    // 2012 becomes 12.
    if (value.raw >= kHundred) value = Amount::fromRaw(value.raw % kHundred);
    // tens = the whole part of value / 10; units = (value / 10 - tens) x 10, rounded.
    const int64_t tens = FloorDiv(value.raw, 10 * Amount::kScale);
    // 37 gives tens 3 and units 7, so the byte is 37h. With 9.6, tens is 0 and units rounds to 10,
    // which is not a digit, so the byte is 00h.
    const int64_t units = (value - Amount::fromInt(tens * 10)).roundToInteger();
    // A negative value gives negative tens, so its high half stays zero: -5 gives tens -1 and
    // units 5, so 05h.
    const int64_t high = tens >= 0 && tens <= 9 ? tens * 16 : 0;
    const int64_t low = units >= 0 && units <= 9 ? units : 0;
    return static_cast<uint8_t>(high + low);
}

bool OneOf(char c, std::string_view allowed) {
    return allowed.find(c) != std::string_view::npos;
}

}  // namespace veltar::service_detail
