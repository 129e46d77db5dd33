// The day's first fiscal receipt, kept in a small durable record beside the
// sale record, and what follows from it: the moment the printer starts
// refusing receipts because the day-end report is 24 hours overdue, and the
// warnings before it.
//
// The printer itself tells only that the 24 hours have passed. The bridge
// reads the day's count of closed receipts (command 29) before and after each
// of its receipts: 0 before and 1 after its own receipt is the day's first.
// Where the bridge cannot know (a receipt printed by another program, a day
// started before the record existed, the record lost) it says "unknown"
// rather than guess.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/context.h"

namespace veltar {

inline constexpr const char* kDayRecordFile = "Veltar.day";
// The printer refuses receipts this long after the day's first one.
inline constexpr int64_t kDayLengthSeconds = 24 * 3600;
// Warnings before that moment, in minutes; the first one also marks the
// report as due soon in STARE.TXT.
inline constexpr int kFirstWarningMinutes = 60;
inline constexpr int kLastWarningMinutes = 15;

// The record on disk into ctx.status, once per run (a record that cannot be
// read leaves the day unknown).
void LoadDayRecord(Context& ctx);
// The printer's day counters as the bridge just read them.
void NoteDayCounters(Context& ctx, int32_t receipts, int32_t zNumber);
// The bridge's own receipt has just closed, with the count read before it
// opened (`countBefore`) for the day-end report number `zNumber`: when that
// count was 0 and the one read after closing is 1, this was the day's first
// receipt, closed now. Only this dates it: a count the bridge saw grow
// elsewhere, or judged after a restart, could be hours late.
void NoteOwnReceiptClosed(Context& ctx, int32_t countBefore, int32_t zNumber);
// A day-end report was printed: a new day with no receipt yet.
void NoteDayEndReport(Context& ctx);
// A day-end report was sent and its outcome is not known.
void NoteDayUnknown(Context& ctx);
// The date of a scheduled day-end report that ran, "yyyy-mm-dd", kept so
// that a restart on the same day does not run it again.
void NoteScheduledReportDone(Context& ctx, const std::string& date);

// When the printer will start refusing receipts; nothing when unknown or no
// receipt was printed since the last day-end report.
std::optional<DateTime> DayBlockAt(const StatusState& status);

// Gives the warning due at `now`, once per threshold: a tray balloon where
// there is a tray, and a log line.
void WarnBeforeDayBlock(Context& ctx);

// "yyyy-mm-dd HH:MM:SS" and "yyyy-mm-dd", the forms of STARE.TXT and the record.
std::string FormatStatusTime(const DateTime& t);
std::string FormatStatusDate(const DateTime& t);
std::optional<DateTime> ParseStatusTime(const std::string& text);

// The record as text and back, for the file and for tests.
std::string FormatDayRecord(const StatusState& status);
// False when the text is not a record; `status` is then unchanged.
bool ParseDayRecord(const std::string& text, StatusState& status);

}  // namespace veltar
