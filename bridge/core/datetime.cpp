/*
 * Converts between a civil DateTime and a count of seconds since 1 January 1970 by way of whole
 * day counts, with no time zone applied, and formats dates as dd.mm.yyyy and times as hh:mm:ss.
 * AddSeconds goes through that second count, so every carry across minutes, days, months and years
 * comes from the day conversion rather than from field arithmetic.
 */
#include "datetime.h"

#include <cstdio>

namespace veltar {
namespace {

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1 January 1970 to the given civil date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts the year from March, so the leap day falls at the end of the counted year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// Rounds towards negative infinity, so a time before 1970 still gets a remainder in 0..86399: -1
// second gives day -1 and 86399 seconds, which is 31.12.1969 23:59:59.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month outside 1..12 gives 0 days, so isValid rejects every day for it.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool DateTime::isValid() const {
    // ToEpochSeconds itself does not check these ranges; a caller that needs a real date checks
    // isValid first.
    return year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
           minute <= 59 && second >= 0 && second <= 59;
}

int DateTime::expandTwoDigitYear(int yy) {
    if (yy < 0 || yy > 99) return yy;
    // 0..29 map to 2000..2029 and 30..99 to 1930..1999; any value outside 0..99, such as 2024, is
    // returned unchanged.
    return yy < 30 ? 2000 + yy : 1900 + yy;
}

int64_t ToEpochSeconds(const DateTime& t) {
    return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) *
               86400 +
           t.hour * 3600 + t.minute * 60 + t.second;
}

DateTime FromEpochSeconds(int64_t seconds) {
    DateTime t;
    int64_t days = FloorDiv(seconds, 86400);
    int64_t rest = seconds - days * 86400;
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

DateTime AddSeconds(const DateTime& t, int64_t seconds) {
    return FromEpochSeconds(ToEpochSeconds(t) + seconds);
}

std::string FormatShortDate(const DateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", t.day, t.month, t.year);
    return text;
}

std::string FormatLongTime(const DateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

std::string FormatDateTime(const DateTime& t) {
    // An exact midnight prints as the date alone, e.g. "05.03.2024" with no time part.
    if (t.hour == 0 && t.minute == 0 && t.second == 0) return FormatShortDate(t);
    return FormatShortDate(t) + " " + FormatLongTime(t);
}

}  // namespace veltar
