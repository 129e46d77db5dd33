// Telling systemd how the bridge is, by its documented notification
// protocol: one datagram per message to the unix socket named by
// NOTIFY_SOCKET (a name starting with '@' is in the abstract namespace).
// READY=1 once the start checks have decided, STATUS= with the trading
// line, WATCHDOG=1 while the event loop turns. Without NOTIFY_SOCKET (not
// started by systemd, or by a unit that is not Type=notify) there is no
// ServiceManager and nothing is sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace veltar {

class ServiceManager {
public:
    using SteadyClock = std::chrono::steady_clock;

    // From NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID; nothing when
    // NOTIFY_SOCKET is unset or empty, or names no usable address.
    static std::unique_ptr<ServiceManager> FromEnvironment();
    // `watchdogMicroseconds`: the unit's WatchdogSec, nothing when off.
    ServiceManager(const std::string& socket, std::optional<int64_t> watchdogMicroseconds);
    ~ServiceManager();
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    bool usable() const { return fd_ >= 0; }
    // How often the loop should send WATCHDOG=1: half the watchdog time, as
    // systemd advises; nothing when the watchdog is off.
    std::optional<std::chrono::milliseconds> watchdogInterval() const;

    // READY=1, once; later calls send nothing.
    void ready();
    // STATUS=<line> when the line differs from the last one sent; UTF-8, on
    // one line.
    void status(const std::string& utf8Line);
    // WATCHDOG=1, at most once a second (a quarter of the watchdog time
    // when that is shorter) however often it is called.
    void watchdog();
    // STOPPING=1, as the program ends.
    void stopping();

    bool readySent() const { return readySent_; }

private:
    bool send(const std::string& message);

    int fd_ = -1;
    std::string address_;  // the sockaddr_un bytes, ready for sendto
    std::optional<int64_t> watchdogMicroseconds_;
    bool readySent_ = false;
    std::string lastStatus_;
    std::optional<SteadyClock::time_point> lastWatchdog_;
};

}  // namespace veltar
