#include "headless_window_services.h"

#include "failure.h"
#include "log.h"
#include "service_notify.h"
#include "text_codec.h"

namespace veltar {

namespace {

constexpr const char* kPollingOffText =
    "Interogarea fisierelor este oprita si fara ecran nu o poate porni nimeni: programul se "
    "inchide.";

}  // namespace

HeadlessWindowServices::HeadlessWindowServices(Clock& clock, std::ostream& errors)
    : clock_(clock),
      errors_(errors),
      clockWaiting_(std::make_unique<ClockWaiting>(clock)),
      loop_(*clockWaiting_) {}

HeadlessWindowServices::HeadlessWindowServices(Clock& clock, std::ostream& errors,
                                               LoopWaiting& waiting)
    : clock_(clock), errors_(errors), loop_(waiting) {}

void HeadlessWindowServices::setPollingTimer(bool on) {
    // Switching on a running timer keeps its rhythm, as on a screen.
    if (on && !timerOn_) timerDue_ = loop_.now() + kPollingIntervalMilliseconds;
    timerOn_ = on;
}

void UnseenBoxes::tell(const std::string& title, const std::string& text) {
    const std::string shown = (title.empty() ? std::string(kProgramTitle) : title) + ": " + text;
    errors_ << Cp1250ToUtf8(shown) << std::endl;
    // A log line is one line: the box's own line breaks become blanks.
    std::string line = shown;
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    log(line);
}

void UnseenBoxes::log(const std::string& text) {
    if (ctx_ == nullptr || logging_) return;
    logging_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{logging_};
    try {
        ScrieLog(*ctx_, text, 0);
    } catch (const RuntimeError&) {
        // Standard error has the text already.
    }
}

Answer HeadlessWindowServices::messageBox(const std::string& text, const std::string& title,
                                          Icon, Buttons buttons) {
    boxes_.tell(title, text);
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

void HeadlessWindowServices::waitProcessingEvents(int milliseconds) {
    // A wait of the program's own (the trading wait, a sale's pause) is the
    // program alive: systemd hears so before it.
    if (ctx_ != nullptr && ctx_->status.serviceManager != nullptr) {
        ctx_->status.serviceManager->watchdog();
    }
    clock_.sleepMilliseconds(milliseconds);
}

bool HeadlessWindowServices::run(const std::function<void()>& onTimer) {
    const HeadlessLoop::SourceId timer1 = loop_.addTimer(
        [this]() -> std::optional<int64_t> {
            if (!timerOn_) return std::nullopt;
            return timerDue_;
        },
        [this, &onTimer] {
            onTimer();
            // The next one 2000 ms after this one ended, as the plain loop
            // always did; a tick that ran long is not followed by a second
            // one at once.
            timerDue_ = loop_.now() + kPollingIntervalMilliseconds;
        });
    struct Remove {
        HeadlessLoop& loop;
        HeadlessLoop::SourceId id;
        ~Remove() { loop.remove(id); }
    } remove{loop_, timer1};
    for (;;) {
        if (quitRequested_) return true;
        if (!timerOn_) {
            errors_ << Cp1250ToUtf8(kPollingOffText) << std::endl;
            boxes_.log(kPollingOffText);
            return false;
        }
        loop_.runOnce();
    }
}

}  // namespace veltar
