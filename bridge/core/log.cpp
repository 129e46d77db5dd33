#include "log.h"

#include <algorithm>
#include <optional>

namespace veltar {
namespace {

std::string LogLine(Context& ctx, const std::string& text, int32_t number) {
    // Quotes inside the text stay as they are: the log is read by people, and
    // the sales application never parses it.
    std::string line = "\"";
    line.append(FormatDateTime(ctx.services.clock.now()))
        .append(": \",\"")
        .append(text)
        .append("\",")
        .append(std::to_string(number))
        .append("\r\n");
    return line;
}

std::string CountText(const LogRepeat& repeat) {
    return repeat.text + " [repetat de " + std::to_string(repeat.repeats) + " ori pana la " +
           FormatDateTime(repeat.lastSeen) + "]";
}

// One line to the file, with the writer's own failure path.
void WriteLine(Context& ctx, const std::string& text, int32_t number) {
    try {
        ctx.services.files.append(kLogFile, LogLine(ctx, text, number));
    } catch (const RuntimeError& failure) {
        ctx.services.ui.messageBox(failure.description(), kProgramTitle, Icon::None, Buttons::Ok);
        // A second failure goes to our caller: the log is out of reach.
        ctx.services.files.append(kLogFile, LogLine(ctx, "1.011", failure.number()));
    }
}

// The count lines of every line counted since it was last written.
void WriteCounts(Context& ctx, int64_t nowSeconds) {
    for (LogRepeat& repeat : ctx.log.recent) {
        if (repeat.repeats == 0) continue;
        const LogRepeat counted = repeat;
        repeat.repeats = 0;
        repeat.lastWrittenSeconds = nowSeconds;
        WriteLine(ctx, CountText(counted), counted.number);
    }
}

// A log that is gone (moved away, deleted) holds none of the recent lines:
// they are written again. A full one is moved aside, after its counts.
// A log that cannot be measured or moved is simply written on.
void KeepLogBounded(Context& ctx, int64_t nowSeconds) {
    std::optional<FileStamp> stamp;
    try {
        stamp = ctx.services.files.stamp(kLogFile);
    } catch (const RuntimeError&) {
        return;
    }
    if (!stamp) {
        ctx.log.recent.clear();
        return;
    }
    if (stamp->size < kLogRotateBytes) return;
    WriteCounts(ctx, nowSeconds);
    try {
        ctx.services.files.rename(kLogFile, kOldLogFile);
        ctx.log.recent.clear();
    } catch (const RuntimeError&) {
    }
}

}  // namespace

void ScrieLog(Context& ctx, const std::string& text, int32_t number) {
    const DateTime now = ctx.services.clock.now();
    const int64_t seconds = ToEpochSeconds(now);
    KeepLogBounded(ctx, seconds);
    std::vector<LogRepeat>& recent = ctx.log.recent;
    std::size_t k = 0;
    while (k < recent.size() && (recent[k].text != text || recent[k].number != number)) ++k;
    if (k < recent.size()) {
        // The newest last: the line seen longest ago is the one to forget.
        std::rotate(recent.begin() + static_cast<std::ptrdiff_t>(k),
                    recent.begin() + static_cast<std::ptrdiff_t>(k) + 1, recent.end());
        LogRepeat& repeat = recent.back();
        if (repeat.written >= kLogVerbatimRepeats) {
            ++repeat.repeats;
            ++ctx.status.metrics.logLinesCollapsed;
            repeat.lastSeen = now;
            // A clock set back counts as the hour being up.
            const int64_t since = seconds - repeat.lastWrittenSeconds;
            if (since >= kLogRepeatSeconds || since < 0) {
                const LogRepeat counted = repeat;
                repeat.repeats = 0;
                repeat.lastWrittenSeconds = seconds;
                WriteLine(ctx, CountText(counted), number);
            }
            return;
        }
        ++repeat.written;
    } else {
        if (recent.size() >= kLogRecentLines) recent.erase(recent.begin());
        recent.push_back(LogRepeat{text, number, 1, seconds, 0, now});
    }
    // What was counted is written first, so the log keeps the order in which
    // things were said.
    WriteCounts(ctx, seconds);
    recent.back().lastWrittenSeconds = seconds;
    WriteLine(ctx, text, number);
}

void FlushLogRepeats(Context& ctx) {
    try {
        WriteCounts(ctx, ToEpochSeconds(ctx.services.clock.now()));
    } catch (const RuntimeError&) {
    }
}

bool ScrieErrInFis(Context& ctx, const std::string& text) {
    ctx.log.lastErrorText = text;
    // The sales application may read ERR.TXT at any moment, so it is replaced
    // in one step: it never sees the file missing or half-written. When the
    // replacement fails, the old text stays and the new one is only logged.
    try {
        std::string line = text;
        // The file holds exactly one line; a line break inside the text (from
        // a system description, say) would make the reader see only part of it.
        for (char& c : line) {
            if (c == '\r' || c == '\n') c = ' ';
        }
        // STARE.TXT tells the same text with its moment, as the last error.
        StatusState& status = ctx.status;
        status.lastError = line;
        status.lastErrorAt = ctx.services.clock.now();
        ++status.errorSerial;
        ctx.services.files.replace(kErrorFile, line + "\r\n");
    } catch (const RuntimeError&) {
    }
    try {
        ScrieLog(ctx, "ScrieErrInFis:" + text, 0);
    } catch (const RuntimeError&) {
    }
    return false;
}

void StandardFailure(Context& ctx, const std::string& locationCode, const RuntimeError& failure,
                     bool showBox, bool withDescription) {
    if (showBox) {
        ctx.services.ui.messageBox(failure.description(), kProgramTitle, Icon::None, Buttons::Ok);
    }
    ScrieLog(ctx, withDescription ? locationCode + failure.description() : locationCode,
             failure.number());
}

}  // namespace veltar
