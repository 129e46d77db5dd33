/*
 * runOnce collects every descriptor and the nearest timer deadline and waits once through the
 * LoopWaiting. It then runs the readable descriptors before the due timers, finding each source
 * again by id. PollWaiting waits with poll on the monotonic clock. ClockWaiting only sleeps and
 * adds up its own count, so its time moves only by waiting.
 */
#include "headless_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>

namespace veltar {

int64_t PollWaiting::nowMilliseconds() const {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds: 5 s and 250000000 ns give 5250.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::vector<int> PollWaiting::wait(const std::vector<int>& descriptors, int timeoutMilliseconds) {
    std::vector<pollfd> fds;
    fds.reserve(descriptors.size());
    for (int fd : descriptors) fds.push_back({fd, POLLIN, 0});
    int ready = ::poll(fds.data(), fds.size(), timeoutMilliseconds);
    std::vector<int> readable;
    if (ready <= 0) return readable;  // time up, or a signal: the loop looks again
    for (const pollfd& p : fds) {
        // An error or hang-up counts as readable: the read tells what it is.
        if (p.revents != 0) readable.push_back(p.fd);
    }
    return readable;
}

std::vector<int> ClockWaiting::wait(const std::vector<int>&, int timeoutMilliseconds) {
    // A timeout of 0, or -1 for no limit, sleeps nothing and leaves the count unchanged.
    if (timeoutMilliseconds > 0) {
        clock_.sleepMilliseconds(timeoutMilliseconds);
        waited_ += timeoutMilliseconds;
    }
    return {};
}

HeadlessLoop::SourceId HeadlessLoop::addTimer(std::function<std::optional<int64_t>()> due,
                                              std::function<void()> fire) {
    sources_.push_back({nextId_, -1, std::move(due), std::move(fire)});
    // Ids start at 1 and only grow, so remove() by an old id cannot hit a newer source.
    return nextId_++;
}

HeadlessLoop::SourceId HeadlessLoop::addDescriptor(int fd, std::function<void()> ready) {
    sources_.push_back({nextId_, fd, nullptr, std::move(ready)});
    return nextId_++;
}

void HeadlessLoop::remove(SourceId id) {
    std::erase_if(sources_, [id](const Source& s) { return s.id == id; });
}

void HeadlessLoop::runOnce() {
    std::vector<int> descriptors;
    std::optional<int64_t> nearest;
    for (const Source& s : sources_) {
        if (s.fd >= 0) {
            descriptors.push_back(s.fd);
        } else if (const std::optional<int64_t> at = s.due()) {
            nearest = nearest ? std::min(*nearest, *at) : *at;
        }
    }
    // With nothing to wait for, a wait would be unbounded with no timeout, so it returns at once.
    if (descriptors.empty() && !nearest) return;
    int timeout = -1;
    if (nearest) {
        // A passed deadline gives 0. Due at 7000 with now at 6200 waits 800 ms; the cap keeps a
        // far deadline within int.
        const int64_t left = std::max<int64_t>(0, *nearest - now());
        timeout = static_cast<int>(std::min<int64_t>(left, std::numeric_limits<int>::max()));
    }
    const std::vector<int> readable = waiting_.wait(descriptors, timeout);

    // A source may add or remove sources while it runs: each is looked up
    // by id again before it runs.
    std::vector<SourceId> ready;
    for (const Source& s : sources_) {
        if (s.fd >= 0 && std::find(readable.begin(), readable.end(), s.fd) != readable.end()) {
            ready.push_back(s.id);
        }
    }
    for (const Source& s : sources_) {
        if (s.fd < 0) ready.push_back(s.id);
    }
    for (SourceId id : ready) {
        const auto found = std::find_if(sources_.begin(), sources_.end(),
                                        [id](const Source& s) { return s.id == id; });
        if (found == sources_.end()) continue;
        if (found->fd < 0) {
            const std::optional<int64_t> at = found->due();
            // A timer is asked again after the wait and skipped when off or early. Due at 4000 is
            // skipped at 3999, when a descriptor ended the wait first.
            if (!at || *at > now()) continue;
        }
        // A copy: the source's own run may remove it.
        const std::function<void()> run = found->run;
        run();
    }
}

}  // namespace veltar
