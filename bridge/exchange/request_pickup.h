// The request pickup: how the kernel's word about the bridge directory turns
// into a polling tick, so that a request is taken when it arrives rather than
// at the next beat of the 2-second timer.
//
// Which change leads where:
//   a request renamed in        it came whole: a tick at once, and the tick's
//                               settle check takes it without waiting, as long
//                               as its stamp is still the one it came with;
//   a request written in place  a tick once nothing was written to it for the
//                               settle interval (each write moves that on);
//   DESCRIERE.TXT, DESCRIER.TXT written in place: no tick of their own, but a
//                               tick that is due waits until they are quiet,
//                               so a sale never starts on a half-written
//                               description;
//   anything else               nothing: the bridge's own files (the log, the
//                               answers, ERR.TXT, the sale record, Rap, and
//                               any other file it writes) never run a tick.
// A tick is due only after every in-place request or description that was
// seen being written is quiet: the tick then finds them as a timer tick at
// that moment would, in the fixed order. A tick that comes in the middle of
// those writes (Timer1's) leaves such a request, and what follows it in the
// order, to that quiet tick instead of waiting inside; once for each run of
// writes, so a file that never stops changing holds nothing back for long. Changes that arrive while a tick
// runs (from a box or a wait of that tick) are noted, and once it ends one
// more tick follows at once ("look again"). A day-end report that defers the
// sale and the non-fiscal receipt asks for that look again too.
//
// The same tick as the timer's runs (the caller hands it in), with the same
// guard: never inside another tick, and only while the polling timer is on.
// While polling is stopped nothing is taken: a request that arrives then
// waits for the ticks that follow when polling starts again.
//
// No Qt and no inotify here: the program's loop reads the events and hands
// them in, with the time on its monotonic clock in milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/directory_watch.h"

namespace veltar {

// What a directory entry's name is to the pickup.
enum class WatchedName { Request, Description, Other };
// By the name ignoring case, as the tick finds its files.
WatchedName ClassifyName(const std::string& name);

// A little after the settle interval, so that the tick finds the file's
// modification time at least that old and takes it without a wait of its own.
inline constexpr int kSettleMarginMilliseconds = 2;

// One line in the log when the directory cannot be watched (`ended` false:
// the watch could not be set up; true: it stopped), with the system's
// number: from then on the 2-second timer alone serves the directory.
void LogWatchUnavailable(Context& ctx, int number, bool ended);

class RequestPickup final : public RequestArrivals {
public:
    // Installs itself as the tick's arrivals (ctx.exchange.arrivals) until
    // it is destroyed.
    explicit RequestPickup(Context& ctx);
    ~RequestPickup() override;
    RequestPickup(const RequestPickup&) = delete;
    RequestPickup& operator=(const RequestPickup&) = delete;

    // The events one read of the watch brought, in order, at time `now`.
    void arrived(const std::vector<DirectoryEvent>& events, int64_t now);
    // When the watch wants the next tick: at `now` or before means at once;
    // nothing when it wants none, and nothing while a tick runs (its end
    // decides).
    std::optional<int64_t> dueAt(int64_t now) const;
    // Runs `tick` (the polling timer's own handler) when a tick is due by
    // `now` and may run; true when it ran. A due tick that may not run
    // (polling stopped, the program ended) is dropped.
    bool runIfDue(int64_t now, const std::function<void()>& tick);
    // The watch has ended (or never began): only the timer serves the
    // directory from now on, so nothing noted is waited for.
    void watchEnded();
    // Called after each tick's end has been taken into account, so that the
    // program's loop can arm its wait for the next due tick (a tick may end
    // inside a nested event loop, where the loop cannot look by itself).
    void setTickEndedListener(std::function<void()> listener) {
        tickEndedListener_ = std::move(listener);
    }

    bool arrivedWhole(const std::string& diskName, const FileStamp& stamp) const override;
    bool leaveForQuietTick(const std::string& diskName) override;
    void requestsDeferred() override;
    void tickEnded() override;

private:
    struct Note {
        std::optional<FileStamp> whole;  // renamed in, with this stamp
        std::optional<int64_t> quietAt;  // written in place: quiet from then on
        bool pending = false;            // a request no tick has looked at since
        bool leftOnce = false;           // a tick left it to the quiet tick already
        bool duringTick = false;         // noted while a tick ran
    };
    // A tick is owed regardless of the notes (events lost, a deferral).
    void lookAgain();

    Context& ctx_;
    std::map<std::string, Note> notes_;  // by the name on disk
    bool lookAgain_ = false;
    bool lookAgainAfterTick_ = false;    // owed once the running tick ends
    std::function<void()> tickEndedListener_;
};

}  // namespace veltar
