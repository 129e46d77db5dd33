/*
 * Turns SIGTERM and SIGINT into a flag and one byte on a pipe: the loop watches the read end and
 * empties it with DrainStopSignals, while long waits check StopSignalled.
 */
#include "stop_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace veltar {

namespace {

int writeEnd = -1;
volatile sig_atomic_t signalled = 0;
int readEnd = -1;

extern "C" void OnStopSignal(int) {
    // The handler's write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    signalled = 1;
    const char byte = 1;
    // Nothing to do when the pipe is full: a stop is already on its way.
    [[maybe_unused]] const ssize_t written = write(writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

int InstallStopSignals() {
    if (readEnd >= 0) return readEnd;
    int fds[2];
    // O_NONBLOCK keeps a full pipe from blocking the handler and lets the drain loop end once the
    // pipe is empty.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    readEnd = fds[0];
    writeEnd = fds[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return fds[0];
}

bool StopSignalled() { return signalled != 0; }

void DrainStopSignals(int fd) {
    char buffer[64];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace veltar
