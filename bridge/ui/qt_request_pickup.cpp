#include "qt_request_pickup.h"

#include <algorithm>
#include <chrono>

#include "shell/main_window.h"

namespace veltar {

namespace {

int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

QtRequestPickup::QtRequestPickup(Context& ctx, const std::string& directory, QObject* parent)
    : QObject(parent), ctx_(ctx), watch_(directory), pickup_(ctx) {
    due_.setSingleShot(true);
    // The settle interval is short: a coarse timer may be 5 % late.
    due_.setTimerType(Qt::PreciseTimer);
    connect(&due_, &QTimer::timeout, this, [this] { schedule(); });
    // A tick ends inside whoever ran it (the timer, the trading checks, this
    // class): the next tick is only armed there, and runs from the loop.
    pickup_.setTickEndedListener([this] { arm(); });
    if (!watch_.active()) return;
    notifier_ = std::make_unique<QSocketNotifier>(watch_.descriptor(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { onReadable(); });
}

QtRequestPickup::~QtRequestPickup() { pickup_.setTickEndedListener(nullptr); }

void QtRequestPickup::reportIfUnwatched() {
    if (!watch_.active() && !reported_) stop(false);
}

void QtRequestPickup::onReadable() {
    pickup_.arrived(watch_.read(), SteadyMilliseconds());
    if (!watch_.active()) {
        stop(true);
        return;
    }
    schedule();
}

void QtRequestPickup::schedule() {
    const int64_t now = SteadyMilliseconds();
    const std::optional<int64_t> at = pickup_.dueAt(now);
    if (!at) {
        due_.stop();
        return;
    }
    if (*at <= now) {
        due_.stop();
        // At once, from the event that brought it, as Timer1's own event does.
        pickup_.runIfDue(now, [this] { ComenziTimer(ctx_); });
        return;
    }
    due_.start(static_cast<int>(*at - now));
}

void QtRequestPickup::arm() {
    const int64_t now = SteadyMilliseconds();
    const std::optional<int64_t> at = pickup_.dueAt(now);
    if (!at) {
        due_.stop();
        return;
    }
    due_.start(static_cast<int>(std::max<int64_t>(0, *at - now)));
}

void QtRequestPickup::stop(bool ended) {
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_.reset();
    }
    due_.stop();
    pickup_.watchEnded();
    if (!reported_) LogWatchUnavailable(ctx_, watch_.failureNumber(), ended);
    reported_ = true;
}

}  // namespace veltar
