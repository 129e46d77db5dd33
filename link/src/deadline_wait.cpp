/*
 * Waits on one descriptor with poll against a fixed steady-clock deadline and returns what poll
 * reported.
 */
#include "deadline_wait.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace kordal {

long long steadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

short waitUntil(int fd, short events, long long deadline_ms) {
  for (;;) {
    // Recomputed on every pass, so a retry after a signal waits only the time left. A deadline
    // already passed is clamped to 0, so poll still checks once without waiting.
    long long left = deadline_ms - steadyNowMs();
    if (left < 0) {
      left = 0;
    }
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) {
      return entry.revents;
    }
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    return 0;
  }
}

}  // namespace kordal
