// Window services for a run without any display (a background service, a
// machine without a screen). Nobody can answer a box, so every box is written
// with its title to standard error and to Veltar.log and answered at once
// (OK, or Yes for a question); windows, captions and the tray do nothing,
// except that closing the main window ends the program, as it does on a
// screen; a wait is a plain pause; the polling timer is driven by run().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "context.h"
#include "headless_loop.h"
#include "services.h"

namespace veltar {

// The polling timer's interval.
inline constexpr int kPollingIntervalMilliseconds = 2000;

// Boxes nobody can see, told instead of shown: "title: text" on `errors`,
// and as one line of Veltar.log (its line breaks made blanks) once a context
// is attached. A log that cannot be written shows a box of its own, which
// comes back here: that one is told on `errors` only, never logged again, so
// the two never go round. Used without a display and by the Qt program on a
// platform nobody looks at.
class UnseenBoxes {
public:
    explicit UnseenBoxes(std::ostream& errors) : errors_(errors) {}
    void attach(Context& ctx) { ctx_ = &ctx; }
    void tell(const std::string& title, const std::string& text);
    // A line for the log alone, under the same guard; a log that cannot be
    // written leaves only what the caller wrote to standard error.
    void log(const std::string& text);

private:
    std::ostream& errors_;
    Context* ctx_ = nullptr;
    bool logging_ = false;  // while a line is being logged
};

class HeadlessWindowServices : public WindowServices {
public:
    // The loop waits with the clock's plain pause: timers only.
    HeadlessWindowServices(Clock& clock, std::ostream& errors);
    // The loop waits with `waiting` (the program's: poll, so descriptors can
    // be waited on together with the timers).
    HeadlessWindowServices(Clock& clock, std::ostream& errors, LoopWaiting& waiting);
    // Boxes are logged through this context once it exists.
    void attach(Context& ctx) {
        ctx_ = &ctx;
        boxes_.attach(ctx);
    }

    Answer messageBox(const std::string& text, const std::string& title, Icon icon,
                      Buttons buttons) override;
    void setPollingTimer(bool on) override;
    bool pollingTimer() const override { return timerOn_; }
    void showWindow(Window) override {}
    void hideWindow(Window) override {}
    void closeWindow(Window w) override {
        if (w == Window::Main) quitRequested_ = true;
    }
    void quit() override { quitRequested_ = true; }
    void setBusyPointer(bool) override {}
    void waitProcessingEvents(int milliseconds) override;
    void setCaption(Window, const std::string&) override {}
    void setControlEnabled(Window, const std::string&, bool) override {}
    bool addTrayIcon(const std::string&) override { return false; }
    void removeTrayIcon() override {}
    void popupTrayMenu() override {}

    // The event loop of a run without a display: every 2000 ms while the
    // polling timer is on, `onTimer` runs; so do the other sources added to
    // loop(). Returns true once the program has asked to end. Returns false
    // when the timer is off: with no operator nobody could switch it on
    // again, so after a line in the log the caller ends the program
    // (EndProgram) instead of waiting for ever.
    bool run(const std::function<void()>& onTimer);
    bool quitRequested() const { return quitRequested_; }
    // Where further timers and descriptors of the run are added.
    HeadlessLoop& loop() { return loop_; }

private:
    Clock& clock_;
    std::ostream& errors_;
    std::unique_ptr<ClockWaiting> clockWaiting_;  // when no waiting was given
    HeadlessLoop loop_;
    Context* ctx_ = nullptr;
    bool timerOn_ = false;
    // When Timer1 next fires: 2000 ms after it was switched on or last fired.
    int64_t timerDue_ = 0;
    bool quitRequested_ = false;
    UnseenBoxes boxes_{errors_};
};

}  // namespace veltar
