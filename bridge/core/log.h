// Veltar.log, ERR.TXT and the standard failure path.
#pragma once

#include <cstdint>
#include <string>

#include "context.h"
#include "failure.h"
#include "file_names.h"

namespace veltar {

inline constexpr const char* kLogFile = "Veltar.log";
// The log is kept to a bounded size: once it reaches kLogRotateBytes it is
// renamed to Veltar.log.1 (replacing the older one) and a new one begins.
inline constexpr const char* kOldLogFile = "Veltar.log.1";
inline constexpr int64_t kLogRotateBytes = 10 * 1024 * 1024;
// A line equal (text and number) to one of the last kLogRecentLines lines
// is written as it comes kLogVerbatimRepeats times (a short burst reads as
// it happened); after that it is counted instead of written, for at most
// kLogRepeatSeconds. So a fault that lasts (a printer switched off for a
// weekend) writes its lines a few times, then one count line each when a new
// line comes or the hour is up. A log that was moved away or deleted starts
// afresh.
inline constexpr std::size_t kLogRecentLines = 8;
inline constexpr int64_t kLogVerbatimRepeats = 3;
inline constexpr int64_t kLogRepeatSeconds = 3600;

// Appends one line: "<date time>: ","<text>",<number> and CR LF; or counts
// it, when it repeats a recent line (see above). A count line reads
// "<text> [repetat de N ori pana la <date time>]" with the line's number.
void ScrieLog(Context& ctx, const std::string& text, int32_t number);

// Writes the count lines of every line counted and not yet written (at the
// end of the program, so no count is lost). Failures are ignored.
void FlushLogRepeats(Context& ctx);

// Replaces ERR.TXT with the text (one line) and mirrors it to the log.
// Always returns false.
bool ScrieErrInFis(Context& ctx, const std::string& text);

// The standard failure path, used by every procedure that meets an unexpected
// failure: a box with the failure's description (OK button, the program's
// title) unless `showBox` is false, then a log line with the location code
// followed at once by the description (the code alone when
// `withDescription` is false), with the failure's number.
void StandardFailure(Context& ctx, const std::string& locationCode, const RuntimeError& failure,
                     bool showBox = true, bool withDescription = true);

}  // namespace veltar
