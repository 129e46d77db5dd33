// The event loop of a run without a display: one thread, one wait over the
// descriptors it is given and the nearest deadline of its timers (poll), and
// then whatever that wait brought. A new timer or descriptor is one add call;
// nothing else in the loop changes for it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "services.h"

namespace veltar {

// How the loop tells the time and waits. The program's is poll() on the
// monotonic clock; ClockWaiting below waits with the Clock seam.
class LoopWaiting {
public:
    virtual ~LoopWaiting() = default;
    // Milliseconds from some fixed moment; never goes back.
    virtual int64_t nowMilliseconds() const = 0;
    // Waits until one of `descriptors` can be read or `timeoutMilliseconds`
    // have passed (-1: no time limit). Returns the descriptors that can be read.
    virtual std::vector<int> wait(const std::vector<int>& descriptors, int timeoutMilliseconds) = 0;
};

// poll() over the descriptors, on CLOCK_MONOTONIC.
class PollWaiting : public LoopWaiting {
public:
    int64_t nowMilliseconds() const override;
    std::vector<int> wait(const std::vector<int>& descriptors, int timeoutMilliseconds) override;
};

// Waits with the clock's plain pause and counts the time it waited; a loop
// with descriptors cannot be served this way (they are never ready).
class ClockWaiting : public LoopWaiting {
public:
    explicit ClockWaiting(Clock& clock) : clock_(clock) {}
    int64_t nowMilliseconds() const override { return waited_; }
    std::vector<int> wait(const std::vector<int>& descriptors, int timeoutMilliseconds) override;

private:
    Clock& clock_;
    int64_t waited_ = 0;
};

class HeadlessLoop {
public:
    using SourceId = int;
    explicit HeadlessLoop(LoopWaiting& waiting) : waiting_(waiting) {}

    // A timer: `due` tells when it next wants to run (on nowMilliseconds()),
    // nothing while it is off. It is asked again before every wait, so a timer
    // whose deadline moves needs no call here.
    SourceId addTimer(std::function<std::optional<int64_t>()> due, std::function<void()> fire);
    // A descriptor: `ready` runs when it can be read.
    SourceId addDescriptor(int fd, std::function<void()> ready);
    void remove(SourceId id);

    int64_t now() const { return waiting_.nowMilliseconds(); }

    // One wait, then what it brought: first every descriptor that can be
    // read, then every timer whose time has come, each in the order added.
    // With neither a descriptor nor a timer it returns at once.
    void runOnce();

private:
    struct Source {
        SourceId id = 0;
        int fd = -1;
        std::function<std::optional<int64_t>()> due;
        std::function<void()> run;
    };
    LoopWaiting& waiting_;
    std::vector<Source> sources_;
    SourceId nextId_ = 1;
};

}  // namespace veltar
