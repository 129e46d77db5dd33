/*
 * Polls /proc/self/task every 10 ms, up to 200 times, returning as soon as it lists at most one
 * thread or cannot be read.
 */
#include "thread_exit.h"

#include <chrono>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <thread>

namespace veltar {

void WaitForOtherThreadsToLeave() {
    constexpr int kTurns = 200;
    constexpr auto kPause = std::chrono::milliseconds(10);
    for (int turn = 0; turn < kTurns; ++turn) {
        std::error_code error;
        std::filesystem::directory_iterator tasks("/proc/self/task", error);
        if (error) return;
        if (std::distance(tasks, std::filesystem::directory_iterator()) <= 1) return;
        std::this_thread::sleep_for(kPause);
    }
}

}  // namespace veltar
