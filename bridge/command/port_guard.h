// Bringing the printer's port back when its device went away.
//
// A printer behind a USB serial adapter vanishes when it is switched off or
// its cable is pulled, and comes back as a new device node (a pseudo-terminal
// of the virtual printer does the same when the simulator is restarted). The
// library keeps the descriptor of the old node and, as its contract says,
// retries nothing: every command on it answers "no reply" for ever. The
// library's result codes cannot tell a vanished device from a silent printer
// (both are 10), so the bridge judges by two things it can see itself:
//
//  - the device path the port number names (KORDAL_COM<n>, else
//    /dev/ttyS<n-1>, the library's own rule) no longer names the device that
//    was opened: it is gone, or it names another node (stat: device, inode
//    and device number, following links, as the library's open does);
//  - a "no reply" that came back long before the port's time-out: a silent
//    printer always costs the whole time-out, so a quick one means the line
//    itself failed (EIO, ENXIO, ENODEV, a hang-up).
//
// Then, before the next attempt, the port is closed and opened again through
// the library's own exports (InchidePort, InitializeazaSerialaNr) and its
// time-out (6 or 60 s) set again. While the device is missing a reopen is
// tried at most once a second: an attempt that comes sooner waits for the
// rest of that second, and an attempt without a device answers 10 without
// sending anything. A printer switched off on a plain RS-232 port keeps its
// device node, so nothing changes there: each try waits for the time-out.
//
// A printer on the network (the path is tcp://host:port) has no device node:
// its "device" is always there, a dropped connection or a restarted printer
// shows as the quick "no reply" (the library finds the closed connection at
// once), and reopening is connecting again, at most once a second; a refused
// connect is an open that failed, tried again a second later.
//
// The guard wraps the process's one binding of the library and is invisible
// to everything above it: a command on a port that was reopened is just a
// command, and a sale in progress goes on under its own recovery rules.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/kordal_binding.h"

namespace veltar {

// What identifies a device node: the file system and inode of the node, and
// the device it stands for.
struct DeviceIdentity {
    uint64_t fileSystem = 0;
    uint64_t inode = 0;
    uint64_t device = 0;
    friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

// What the guard needs from the system; tests install their own.
class PortGuardPlatform {
public:
    virtual ~PortGuardPlatform() = default;
    // A steady clock in milliseconds and a plain wait.
    virtual int64_t steadyMilliseconds() = 0;
    virtual void sleepMilliseconds(int milliseconds) = 0;
    // The device path of port n, by the library's rule.
    virtual std::string devicePath(int32_t port) = 0;
    // The identity of the node the path names now; nothing when there is none.
    virtual std::optional<DeviceIdentity> identify(const std::string& path) = 0;
};

// Whether a port's path names a printer on the network (tcp://host:port).
bool IsNetworkPortPath(const std::string& path);

// The real system: steady_clock, nanosleep, getenv and stat.
PortGuardPlatform& SystemPortGuardPlatform();

class PortGuard : public ForwardingKordal {
public:
    // A reopen is tried at most once in this time while the device is missing.
    static constexpr int kReopenSpacingMilliseconds = 1000;
    // A "no reply" faster than this failed on the line, not at the printer:
    // the shortest time-out of a port is 6 s.
    static constexpr int kLineFailureMilliseconds = 1000;

    PortGuard(KordalExports& inner, PortGuardPlatform& platform);

    // Where the guard reports a change of state (the device gone, the port
    // opened again): one line each time, never one per attempt.
    void setNotifier(std::function<void(const std::string&)> notify) {
        notify_ = std::move(notify);
    }
    // Times the port was opened again after its device went away.
    uint64_t reopens() const { return reopens_; }

    int32_t InitializeazaSeriala() override;
    int32_t InitializeazaSerialaNr(int32_t port) override;
    int32_t InchidePort(int32_t port) override;
    int32_t TimeOut6(int32_t port) override;
    int32_t TimeOut60(int32_t port) override;

    // For tests and the log: whether the port is waiting to be opened again.
    bool deviceLost() const { return lost_; }

protected:
    int32_t exchange(const std::function<int32_t()>& call) override;

private:
    void remember(int32_t port);
    void markLost(const std::string& why);
    // True when the port is usable for the next exchange.
    bool reopenIfDue();
    void note(const std::string& text);

    KordalExports& inner_;
    PortGuardPlatform& platform_;
    std::function<void(const std::string&)> notify_;
    int32_t port_ = 0;  // the port the program opened; 0 when none
    std::string path_;
    std::optional<DeviceIdentity> identity_;
    bool longTimeout_ = false;
    bool lost_ = false;
    uint64_t reopens_ = 0;
    bool closedAfterLoss_ = false;
    std::optional<int64_t> lastReopenAttempt_;
};

}  // namespace veltar
