#include "exchange/request_pickup.h"

#include <algorithm>

#include "core/file_names.h"
#include "core/text.h"
#include "exchange/periodic_request.h"
#include "exchange/tick.h"
#include "core/receipt_rules.h"
#include "core/failure.h"
#include "core/log.h"

namespace veltar {

WatchedName ClassifyName(const std::string& name) {
    static const char* const kRequests[] = {
        request_file::kDisplayText, request_file::kInterimReport, request_file::kDrawer,
        request_file::kCash,        request_file::kFunction,      request_file::kDayEndReport,
        request_file::kSale,        request_file::kNonFiscal,     kPeriodicReportRequest,
    };
    const std::string upper = UpperCase(name);
    for (const char* request : kRequests) {
        if (upper == request) return WatchedName::Request;
    }
    // The sale's companions: its description lines and the buyer's code.
    if (upper == request_file::kDescription || upper == request_file::kDescriptionShort ||
        upper == kBuyerTaxCodeFile) {
        return WatchedName::Description;
    }
    return WatchedName::Other;
}

void LogWatchUnavailable(Context& ctx, int number, bool ended) {
    // A directory that went away ends the watch without a system error.
    const std::string why = number != 0 ? " (" + SystemError(number).description() + ")" : "";
    const std::string text =
        std::string(ended ? "Urmarirea directorului s-a oprit" : "Directorul nu poate fi urmarit") +
        why + ": cererile se preiau doar la ceasul de 2 secunde.";
    try {
        ScrieLog(ctx, text, number);
    } catch (const RuntimeError&) {
        // The log is out of reach: the timer serves the directory all the same.
    }
}

RequestPickup::RequestPickup(Context& ctx) : ctx_(ctx) { ctx_.exchange.arrivals = this; }

RequestPickup::~RequestPickup() {
    if (ctx_.exchange.arrivals == this) ctx_.exchange.arrivals = nullptr;
}

void RequestPickup::lookAgain() {
    if (ctx_.exchange.tickRunning) {
        lookAgainAfterTick_ = true;
    } else {
        lookAgain_ = true;
    }
}

void RequestPickup::arrived(const std::vector<DirectoryEvent>& events, int64_t now) {
    const bool inTick = ctx_.exchange.tickRunning;
    for (const DirectoryEvent& event : events) {
        using Kind = DirectoryEvent::Kind;
        if (event.kind == Kind::Overflow) {
            // Changes were lost: one tick looks at everything, with its own
            // settle check for what is still being written.
            lookAgain();
            continue;
        }
        if (event.kind == Kind::WatchEnded) {
            watchEnded();
            continue;
        }
        const WatchedName what = ClassifyName(event.name);
        if (what == WatchedName::Other) continue;
        if (event.kind == Kind::Gone) {
            notes_.erase(event.name);
            continue;
        }
        Note& note = notes_[event.name];
        note.duringTick = note.duringTick || inTick;
        note.pending = note.pending || what == WatchedName::Request;
        std::optional<FileStamp> stamp;
        if (event.kind == Kind::MovedIn) {
            try {
                stamp = ctx_.services.files.stamp(event.name);
            } catch (const RuntimeError&) {
                // Not to be looked at now: treated as written in place.
            }
        }
        if (stamp) {
            note.whole = stamp;
            note.quietAt.reset();
        } else {
            note.whole.reset();
            note.quietAt = now + kSettleMilliseconds + kSettleMarginMilliseconds;
        }
    }
}

std::optional<int64_t> RequestPickup::dueAt(int64_t now) const {
    if (ctx_.exchange.tickRunning) return std::nullopt;
    bool wanted = lookAgain_;
    int64_t at = now;
    for (const auto& [name, note] : notes_) {
        wanted = wanted || note.pending;
        if (note.quietAt) at = std::max(at, *note.quietAt);
    }
    if (!wanted) return std::nullopt;
    return at;
}

bool RequestPickup::runIfDue(int64_t now, const std::function<void()>& tick) {
    const std::optional<int64_t> at = dueAt(now);
    if (!at || *at > now) return false;
    if (ctx_.exchange.programEnded || !ctx_.services.ui.pollingTimer()) {
        // Polling is stopped: the ticks that follow when it starts again
        // look at the directory themselves, with their own settle check.
        lookAgain_ = false;
        for (auto& [name, note] : notes_) {
            note.pending = false;
            note.quietAt.reset();
        }
        return false;
    }
    // The tick's end clears what it has looked at.
    tick();
    return true;
}

void RequestPickup::watchEnded() {
    notes_.clear();
    lookAgain_ = false;
    lookAgainAfterTick_ = false;
}

bool RequestPickup::arrivedWhole(const std::string& diskName, const FileStamp& stamp) const {
    const auto found = notes_.find(diskName);
    return found != notes_.end() && found->second.whole && found->second.whole->size == stamp.size &&
           found->second.whole->modifiedNanoseconds == stamp.modifiedNanoseconds;
}

bool RequestPickup::leaveForQuietTick(const std::string& diskName) {
    const auto found = notes_.find(diskName);
    if (found == notes_.end() || !found->second.quietAt || found->second.leftOnce) return false;
    Note& note = found->second;
    // Kept through this tick's end: the quiet tick is still owed.
    note.leftOnce = true;
    note.pending = true;
    note.duringTick = true;
    return true;
}

void RequestPickup::requestsDeferred() { lookAgainAfterTick_ = true; }

void RequestPickup::tickEnded() {
    // The tick has looked at everything noted before it began; what was
    // noted while it ran still needs a look.
    lookAgain_ = lookAgainAfterTick_;
    lookAgainAfterTick_ = false;
    for (auto it = notes_.begin(); it != notes_.end();) {
        Note& note = it->second;
        if (!note.duringTick) {
            note.pending = false;
            note.quietAt.reset();
        }
        note.duringTick = false;
        if (!note.whole && !note.quietAt && !note.pending) {
            it = notes_.erase(it);
        } else {
            ++it;
        }
    }
    if (ctx_.exchange.programEnded) {
        lookAgain_ = false;
        return;
    }
    if (tickEndedListener_) tickEndedListener_();
}

}  // namespace veltar
