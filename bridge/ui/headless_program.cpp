#include "headless_program.h"

#include <optional>

#include "exchange/request_pickup.h"
#include "exchange/tick.h"
#include "process_library.h"
#include "core/directory_watch.h"
#include "core/headless_loop.h"
#include "core/headless_window_services.h"
#include "core/platform.h"
#include "core/service_notify.h"
#include "core/stop_signal.h"
#include "shell/main_window.h"
#include "shell/startup.h"

namespace veltar {

namespace {

// The directory watch on the plain loop: its descriptor is one source, the
// tick it asks for a timer; both are waited on together with Timer1.
class HeadlessPickup {
public:
    HeadlessPickup(Context& ctx, HeadlessLoop& loop, const std::string& directory)
        : ctx_(ctx), loop_(loop), watch_(directory), pickup_(ctx) {
        const auto tick = [this] { ComenziTimer(ctx_); };
        due_ = loop_.addTimer([this] { return pickup_.dueAt(loop_.now()); },
                              [this, tick] { pickup_.runIfDue(loop_.now(), tick); });
        if (!watch_.active()) return;
        events_ = loop_.addDescriptor(watch_.descriptor(), [this] {
            pickup_.arrived(watch_.read(), loop_.now());
            if (!watch_.active()) stop(true);
        });
    }
    ~HeadlessPickup() {
        loop_.remove(due_);
        if (events_) loop_.remove(*events_);
    }
    HeadlessPickup(const HeadlessPickup&) = delete;
    HeadlessPickup& operator=(const HeadlessPickup&) = delete;

    // Logs, once, that the timer alone serves the directory.
    void reportIfUnwatched() {
        if (!watch_.active() && !reported_) stop(false);
    }

private:
    void stop(bool ended) {
        if (events_) loop_.remove(*events_);
        events_.reset();
        pickup_.watchEnded();
        if (!reported_) LogWatchUnavailable(ctx_, watch_.failureNumber(), ended);
        reported_ = true;
    }

    Context& ctx_;
    HeadlessLoop& loop_;
    DirectoryWatch watch_;
    RequestPickup pickup_;
    HeadlessLoop::SourceId due_ = 0;
    std::optional<HeadlessLoop::SourceId> events_;
    bool reported_ = false;
};

// WATCHDOG=1 from the loop, at half the unit's WatchdogSec: a loop that
// stops turning (stuck in a call that never returns) stops it, and systemd
// ends the program and starts it again.
class WatchdogBeat {
public:
    WatchdogBeat(HeadlessLoop& loop, ServiceManager* manager) : loop_(loop) {
        if (manager == nullptr || !manager->watchdogInterval()) return;
        const int64_t every = manager->watchdogInterval()->count();
        due_ = loop_.now();
        id_ = loop_.addTimer([this] { return std::optional<int64_t>(due_); },
                             [this, manager, every] {
                                 manager->watchdog();
                                 due_ = loop_.now() + every;
                             });
    }
    ~WatchdogBeat() {
        if (id_) loop_.remove(*id_);
    }
    WatchdogBeat(const WatchdogBeat&) = delete;
    WatchdogBeat& operator=(const WatchdogBeat&) = delete;

private:
    HeadlessLoop& loop_;
    std::optional<HeadlessLoop::SourceId> id_;
    int64_t due_ = 0;
};

}  // namespace

int RunWithoutDisplay(const std::string& directory, bool anotherInstanceRuns,
                      std::ostream& errors) {
    SystemClock clock;
    DirectoryFiles files(directory);
    PollWaiting waiting;
    HeadlessWindowServices ui(clock, errors, waiting);
    Context ctx(Services{ui, clock, files, ProcessLibrary()});
    ui.attach(ctx);
    ctx.windows.display = false;
    const PortChangeLog portLog(ctx);
    ctx.regional = RegionalFormat::fromCurrentLocale();
    const std::unique_ptr<ServiceManager> manager = ServiceManager::FromEnvironment();
    ctx.status.serviceManager = manager.get();
    const WatchdogBeat beat(ui.loop(), manager.get());

    if (Main(ctx, anotherInstanceRuns) == StartOutcome::AlreadyRunning) return 0;
    // Watching before the load: a request that comes during the load's own
    // first tick is looked at again right after it.
    HeadlessPickup pickup(ctx, ui.loop(), directory);
    ComenziLoad(ctx);
    if (ui.quitRequested()) return 0;
    pickup.reportIfUnwatched();
    const int stopSignals = InstallStopSignals();
    if (stopSignals >= 0) {
        ui.loop().addDescriptor(stopSignals, [&ctx, stopSignals] {
            DrainStopSignals(stopSignals);
            StopProgram(ctx);
        });
    }
    // The loop also ends when polling stopped and nobody is there to start
    // it again: then the program ends its own way, closing the port.
    if (!ui.run([&ctx] { ComenziTimer(ctx); })) EndProgram(ctx);
    return 0;
}

}  // namespace veltar
