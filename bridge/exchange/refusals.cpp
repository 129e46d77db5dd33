/*
 * Keeps the list of refused request files, each stored by name with its size and modification
 * time, so an unchanged refused request is not processed again. Load reads the list file at most
 * once per run into ctx.exchange.refused, and Save rewrites the file after each change.
 * RefuseRequest records a refusal and publishes it in the status. RefusedUnchanged reports whether
 * the file still matches its stamp, and forgets the entry once it differs or is gone.
 */
#include "exchange/refusals.h"

#include <charconv>
#include <optional>

#include "exchange/live_status.h"
#include "exchange/request_files.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/text.h"

namespace veltar {

namespace {

// The whole text must be a number: "12a" or "" gives nullopt.
std::optional<int64_t> ReadInt(const std::string& text) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// name TAB size TAB modification time, one line each.
void Load(Context& ctx) {
    ExchangeState& ex = ctx.exchange;
    // The flag is set before reading, so a missing or unreadable file is not tried again this run.
    if (ex.refusedLoaded) return;
    ex.refusedLoaded = true;
    std::string text;
    try {
        if (!ctx.services.files.findFile(kRefusedFile)) return;
        text = ctx.services.files.readAll(kRefusedFile);
    } catch (const RuntimeError&) {
        return;  // taken as none: at worst a refused request is refused again
    }
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t t1 = line.find('\t');
        const std::size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        // A line without two tabs is skipped; for example, "A.TXT\t12" has only one.
        if (t2 == std::string::npos) continue;
        const auto size = ReadInt(line.substr(t1 + 1, t2 - t1 - 1));
        const auto modified = ReadInt(line.substr(t2 + 1));
        if (!size || !modified) continue;
        FileStamp stamp;
        stamp.size = *size;
        stamp.modifiedNanoseconds = *modified;
        // Keys are upper-cased, so a name matches in any letter case.
        ex.refused[UpperCase(line.substr(0, t1))] = stamp;
    }
}

void Save(Context& ctx) {
    std::string text;
    for (const auto& [name, stamp] : ctx.exchange.refused) {
        text += name + "\t" + std::to_string(stamp.size) + "\t" +
                std::to_string(stamp.modifiedNanoseconds) + "\n";
    }
    try {
        // An empty list removes the file instead of leaving it empty.
        if (text.empty()) {
            if (ctx.services.files.findFile(kRefusedFile)) ctx.services.files.remove(kRefusedFile);
        } else {
            ctx.services.files.replace(kRefusedFile, text);
        }
    } catch (const RuntimeError& failure) {
        // Kept in memory for this run; a restart may refuse it once more.
        SkipOnFailure([&] { ScrieLog(ctx, "Veltar.refused: " + failure.description(), failure.number()); });
    }
}

bool SameFile(const FileStamp& a, const FileStamp& b) {
    return a.size == b.size && a.modifiedNanoseconds == b.modifiedNanoseconds;
}

void Forget(Context& ctx, const std::string& key) {
    ctx.exchange.refused.erase(key);
    Save(ctx);
    StatusState& status = ctx.status;
    if (UpperCase(status.refusedRequest) == key) {
        status.refusedRequest.clear();
        status.refusedReason.clear();
        status.refusedAt.reset();
        PublishStatus(ctx);
    }
}

}  // namespace

void RefuseRequest(Context& ctx, const std::string& name, const std::string& reason,
                   bool showBox) {
    try {
        Load(ctx);
        const std::string onDisk = FindRequestFile(ctx, name).value_or(name);
        const std::optional<FileStamp> stamp = ctx.services.files.stamp(onDisk);
        // The error text is written only when the reason or the file differs from the last
        // refusal, so repeated polls of one request write it once.
        if (ctx.status.lastError != reason || ctx.status.refusedRequest != onDisk) {
            // ScrieErrInFis also logs it: once per refusal.
            ScrieErrInFis(ctx, reason);
        }
        StatusState& status = ctx.status;
        status.refusedRequest = onDisk;
        status.refusedReason = reason;
        // Line breaks become blanks so the reason stays on one line of the published status.
        for (char& c : status.refusedReason) {
            if (c == '\r' || c == '\n') c = ' ';
        }
        status.refusedAt = ctx.services.clock.now();
        // A file that has no stamp is not recorded, so there is no stamp to compare against later.
        if (stamp) {
            ctx.exchange.refused[UpperCase(name)] = *stamp;
            Save(ctx);
        }
        PublishStatus(ctx);
        if (showBox) {
            ctx.services.ui.messageBox(reason, kProgramTitle, Icon::Error, Buttons::Ok);
        }
    } catch (const std::exception&) {
        // The refusal must not become a failure of its own.
    }
}

bool RefusedUnchanged(Context& ctx, const std::string& name) {
    Load(ctx);
    const std::string key = UpperCase(name);
    const auto it = ctx.exchange.refused.find(key);
    if (it == ctx.exchange.refused.end()) return false;
    const std::optional<std::string> found = FindRequestFile(ctx, name);
    const std::optional<FileStamp> now = found ? ctx.services.files.stamp(*found) : std::nullopt;
    // An entry is kept only while size and time both match; a changed or vanished file is
    // forgotten and false is returned, so the request is handled again.
    if (now && SameFile(*now, it->second)) return true;
    Forget(ctx, key);
    return false;
}

}  // namespace veltar
