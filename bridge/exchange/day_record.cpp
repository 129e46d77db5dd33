/*
 * Keeps the time of the day's first fiscal receipt, the day-end report number it belongs to and
 * the date of the last scheduled report in ctx.status, and mirrors them to a small key=value file.
 * LoadDayRecord fills that state once per run. Each Note function calls it first, changes the
 * state, then writes the whole record back through SaveDayRecord. NoteDayCounters stores the
 * counters just read, and NoteOwnReceiptClosed checks them to date the day's first receipt.
 * DayBlockAt adds 24 hours to that time, and WarnBeforeDayBlock gives at most two warnings for
 * each block moment.
 */
#include "exchange/day_record.h"

#include <cstdio>
#include <map>
#include <vector>

#include "exchange/request_files.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/platform.h"

namespace veltar {

namespace {

constexpr const char* kNone = "none";
constexpr const char* kUnknown = "unknown";
constexpr const char* kWarningTitle = "VELTAR 2000";

// A failed write is only logged, and the state in memory stays as it is. The surrounding
// SkipOnFailure keeps a failing log write from reaching the caller.
void SaveDayRecord(Context& ctx) {
    try {
        ctx.services.files.replace(kDayRecordFile, FormatDayRecord(ctx.status));
    } catch (const RuntimeError& failure) {
        // The bridge goes on knowing it for this run; after a restart the
        // day reads as unknown, never as a wrong time.
        SkipOnFailure([&] {
            ScrieLog(ctx, std::string(kDayRecordFile) + ": " + failure.description(),
                     failure.number());
        });
    }
}

// The day's number is kept even when the day is unknown, so NoteDayCounters can tell whether a
// later reading still belongs to the same day-end report.
void SetUnknown(StatusState& status, int32_t zNumber) {
    status.dayKnown = false;
    status.firstReceipt.reset();
    status.dayZNumber = zNumber;
}

// Whole seconds from `from` to `to`; negative when `to` is earlier.
int64_t SecondsBetween(const DateTime& from, const DateTime& to) {
    return ToEpochSeconds(to) - ToEpochSeconds(from);
}

}  // namespace

std::string FormatStatusTime(const DateTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

std::string FormatStatusDate(const DateTime& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

std::optional<DateTime> ParseStatusTime(const std::string& text) {
    DateTime t;
    char tail = 0;
    // The trailing %c must stay unmatched: any character after the seconds makes sscanf return 7,
    // and the text is refused. The widths cap each field, and isValid rejects fields out of range.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second, &tail) != 6 ||
        !t.isValid()) {
        return std::nullopt;
    }
    return t;
}

std::string FormatDayRecord(const StatusState& status) {
    // An unknown day is written as z=-1, whatever number is held; reading it back gives -1 with
    // first_receipt=unknown.
    std::string text = "z=" + std::to_string(status.dayKnown ? status.dayZNumber : -1) + "\r\n";
    text += "first_receipt=";
    // The value is one of three: "unknown", a time, or "none" when the day is known to have no
    // receipt yet.
    if (!status.dayKnown) {
        text += kUnknown;
    } else if (status.firstReceipt) {
        text += FormatStatusTime(*status.firstReceipt);
    } else {
        text += kNone;
    }
    text += "\r\nscheduled_report_done=" + status.scheduledDone + "\r\n";
    return text;
}

bool ParseDayRecord(const std::string& text, StatusState& status) {
    std::map<std::string, std::string> keys;
    // Lines without '=' are skipped. A key given twice keeps its last value.
    for (const std::string& line : SplitLines(text)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (!keys.count("z") || !keys.count("first_receipt")) return false;
    int32_t z = -1;
    try {
        std::size_t used = 0;
        z = static_cast<int32_t>(std::stol(keys["z"], &used));
        // The whole value must be a number: for "12x", stol stops with used 2 and the record is
        // refused. An empty or non-numeric value throws and is refused too.
        if (used != keys["z"].size()) return false;
    } catch (const std::exception&) {
        return false;
    }
    const std::string& first = keys["first_receipt"];
    std::optional<DateTime> firstReceipt;
    bool known = true;
    if (first == kUnknown) {
        known = false;
    } else if (first != kNone) {
        firstReceipt = ParseStatusTime(first);
        if (!firstReceipt) return false;
    }
    // Status is touched only after every check has passed. A missing scheduled_report_done key
    // reads as an empty string.
    status.dayKnown = known;
    status.firstReceipt = firstReceipt;
    status.dayZNumber = z;
    status.scheduledDone = keys["scheduled_report_done"];
    return true;
}

void LoadDayRecord(Context& ctx) {
    StatusState& status = ctx.status;
    // The flag is set before reading, so a record that fails to load is not tried again in this
    // run.
    if (status.dayRecordLoaded) return;
    status.dayRecordLoaded = true;
    // The day is unknown until the file says otherwise; with no file it stays unknown.
    SetUnknown(status, -1);
    try {
        if (!ctx.services.files.findFile(kDayRecordFile)) return;
        const std::string text = ctx.services.files.readAll(kDayRecordFile);
        if (!ParseDayRecord(text, status)) {
            SkipOnFailure([&] {
                ScrieLog(ctx,
                         std::string(kDayRecordFile) +
                             " nu se poate citi; ora primului bon al zilei ramane necunoscuta.",
                         0);
            });
        }
    } catch (const RuntimeError&) {
        // Any failure while finding or reading the file leaves the day unknown, as it was before
        // the attempt.
        SetUnknown(status, -1);
    }
}

void NoteDayCounters(Context& ctx, int32_t receipts, int32_t zNumber) {
    LoadDayRecord(ctx);
    StatusState& status = ctx.status;
    status.lastDayCount = receipts;
    status.lastDayCountZ = zNumber;
    // A copy taken before the change, so the record is written only when the day's state really
    // differs.
    const StatusState before = status;
    // A record for another day-end report number is of another day; -1 is
    // the day the bridge itself opened with a report whose number it did
    // not read.
    const bool sameDay = status.dayZNumber == zNumber || status.dayZNumber == -1;
    // No receipts means a new day with nothing printed yet. This is known, whatever the record
    // said.
    if (receipts == 0) {
        status.dayKnown = true;
        status.firstReceipt.reset();
        status.dayZNumber = zNumber;
    } else if (status.dayKnown && sameDay && status.firstReceipt) {
        status.dayZNumber = zNumber;
    } else {
        // Receipts whose first one the bridge did not see close (another
        // program's, or before this run): its time is not to be guessed.
        // The bridge's own first receipt is dated by NoteOwnReceiptClosed.
        SetUnknown(status, zNumber);
    }
    // The counters kept for NoteOwnReceiptClosed are not part of the record, so they alone never
    // cause a write.
    if (status.dayKnown != before.dayKnown || status.firstReceipt != before.firstReceipt ||
        status.dayZNumber != before.dayZNumber) {
        SaveDayRecord(ctx);
    }
}

void NoteOwnReceiptClosed(Context& ctx, int32_t countBefore, int32_t zNumber) {
    LoadDayRecord(ctx);
    StatusState& status = ctx.status;
    // For example, a count of 0 before the receipt, and counters then read as 1 for the same
    // report number, make this the day's first receipt, dated by the clock now. A count of 2
    // before it returns with nothing changed.
    if (countBefore != 0 || status.lastDayCount != 1 || status.lastDayCountZ != zNumber) return;
    status.dayKnown = true;
    status.firstReceipt = ctx.services.clock.now();
    status.dayZNumber = zNumber;
    SaveDayRecord(ctx);
}

void NoteDayEndReport(Context& ctx) {
    LoadDayRecord(ctx);
    StatusState& status = ctx.status;
    status.metrics.lastDayEndReport = ctx.services.clock.now();
    status.dayKnown = true;
    status.firstReceipt.reset();
    // The new report's number is not read here. -1 lets the next NoteDayCounters accept whatever
    // number the printer gives.
    status.dayZNumber = -1;
    SaveDayRecord(ctx);
}

void NoteDayUnknown(Context& ctx) {
    LoadDayRecord(ctx);
    SetUnknown(ctx.status, -1);
    SaveDayRecord(ctx);
}

void NoteScheduledReportDone(Context& ctx, const std::string& date) {
    LoadDayRecord(ctx);
    ctx.status.scheduledDone = date;
    SaveDayRecord(ctx);
}

std::optional<DateTime> DayBlockAt(const StatusState& status) {
    if (!status.dayKnown || !status.firstReceipt) return std::nullopt;
    return AddSeconds(*status.firstReceipt, kDayLengthSeconds);
}

void WarnBeforeDayBlock(Context& ctx) {
    StatusState& status = ctx.status;
    const std::optional<DateTime> block = DayBlockAt(status);
    if (!block) return;
    // A new block moment (a new day's first receipt) starts the warning count again.
    if (status.warnedBlock != block) {
        status.warnedBlock = block;
        status.warningsGiven = 0;
    }
    const int64_t secondsLeft = SecondsBetween(ctx.services.clock.now(), *block);
    if (secondsLeft <= 0) return;  // the printer says so itself now
    int due = 0;
    // With 50 minutes left the first warning is due; with 10 minutes, the last; with 90 minutes,
    // none.
    if (secondsLeft <= int64_t{kLastWarningMinutes} * 60) {
        due = 2;
    } else if (secondsLeft <= int64_t{kFirstWarningMinutes} * 60) {
        due = 1;
    }
    if (due <= status.warningsGiven) return;
    // Started late, the bridge gives only the nearer warning, not both at once.
    status.warningsGiven = due;
    // Rounds up, so 601 seconds left shows as 11 minutes.
    const int64_t minutesLeft = (secondsLeft + 59) / 60;
    char at[16];
    std::snprintf(at, sizeof at, "%02d:%02d", block->hour, block->minute);
    const std::string text = "Peste " + std::to_string(minutesLeft) +
                             " minute (la ora " + at +
                             ") imprimanta nu mai emite bonuri fiscale: au trecut 24 de ore de "
                             "la primul bon. Executati raportul Z (Inchidere Zi).";
    // warningsGiven is already raised, so a failing tray message or log line is not tried again
    // for the same threshold.
    SkipOnFailure([&] { ctx.services.ui.showTrayMessage(kWarningTitle, text); });
    SkipOnFailure([&] { ScrieLog(ctx, text, 0); });
}

}  // namespace veltar
