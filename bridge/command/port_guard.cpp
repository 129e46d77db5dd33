#include "command/port_guard.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "command/codes.h"

namespace veltar {

namespace {

class SystemPlatform : public PortGuardPlatform {
public:
    int64_t steadyMilliseconds() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleepMilliseconds(int milliseconds) override {
        timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }
    std::string devicePath(int32_t port) override {
        const std::string name = "KORDAL_COM" + std::to_string(port);
        const char* named = std::getenv(name.c_str());
        if (named != nullptr && *named != '\0') return named;
        return "/dev/ttyS" + std::to_string(port - 1);
    }
    std::optional<DeviceIdentity> identify(const std::string& path) override {
        // A printer on the network has no node to look at: the address is
        // always "there", and a lost connection shows only as a quick "no
        // reply" (the library answers 10 at once on a closed or reset
        // connection). Reopening it is connecting again.
        if (IsNetworkPortPath(path)) return DeviceIdentity{};
        struct stat info{};
        if (::stat(path.c_str(), &info) != 0) return std::nullopt;
        return DeviceIdentity{static_cast<uint64_t>(info.st_dev),
                              static_cast<uint64_t>(info.st_ino),
                              static_cast<uint64_t>(info.st_rdev)};
    }
};

}  // namespace

bool IsNetworkPortPath(const std::string& path) { return path.rfind("tcp://", 0) == 0; }

PortGuardPlatform& SystemPortGuardPlatform() {
    static SystemPlatform platform;
    return platform;
}

PortGuard::PortGuard(KordalExports& inner, PortGuardPlatform& platform)
    : ForwardingKordal(inner), inner_(inner), platform_(platform) {}

void PortGuard::remember(int32_t port) {
    port_ = port;
    path_ = platform_.devicePath(port);
    identity_ = platform_.identify(path_);
    longTimeout_ = false;
    lost_ = false;
    closedAfterLoss_ = false;
    lastReopenAttempt_.reset();
}

int32_t PortGuard::InitializeazaSeriala() {
    const int32_t port = inner_.InitializeazaSeriala();
    if (port > 0) remember(port);
    return port;
}

int32_t PortGuard::InitializeazaSerialaNr(int32_t port) {
    const int32_t result = inner_.InitializeazaSerialaNr(port);
    if (result == port && port > 0) remember(port);
    return result;
}

int32_t PortGuard::InchidePort(int32_t port) {
    // The program closes its port only on its way out: nothing to bring back.
    if (port == port_) port_ = 0;
    return inner_.InchidePort(port);
}

int32_t PortGuard::TimeOut6(int32_t port) {
    if (port == port_) longTimeout_ = false;
    return inner_.TimeOut6(port);
}

int32_t PortGuard::TimeOut60(int32_t port) {
    if (port == port_) longTimeout_ = true;
    return inner_.TimeOut60(port);
}

void PortGuard::note(const std::string& text) {
    if (!notify_) return;
    try {
        notify_(text);
    } catch (...) {
        // The port matters more than the line about it.
    }
}

void PortGuard::markLost(const std::string& why) {
    if (lost_) return;
    lost_ = true;
    closedAfterLoss_ = false;
    lastReopenAttempt_.reset();
    note("Portul " + std::to_string(port_) + " (" + path_ + "): " + why +
         "; portul se redeschide cand imprimanta revine.");
}

bool PortGuard::reopenIfDue() {
    if (!closedAfterLoss_) {
        inner_.InchidePort(port_);
        closedAfterLoss_ = true;
    }
    if (lastReopenAttempt_) {
        const int64_t since = platform_.steadyMilliseconds() - *lastReopenAttempt_;
        if (since < kReopenSpacingMilliseconds) {
            platform_.sleepMilliseconds(static_cast<int>(kReopenSpacingMilliseconds - since));
        }
    }
    lastReopenAttempt_ = platform_.steadyMilliseconds();
    const std::optional<DeviceIdentity> now = platform_.identify(path_);
    if (!now) return false;  // nothing to open yet: no call at all
    if (inner_.InitializeazaSerialaNr(port_) != port_) return false;
    if (longTimeout_) inner_.TimeOut60(port_);
    identity_ = platform_.identify(path_);
    lost_ = false;
    closedAfterLoss_ = false;
    lastReopenAttempt_.reset();
    ++reopens_;
    note("Portul " + std::to_string(port_) + " (" + path_ + ") a fost redeschis.");
    return true;
}

int32_t PortGuard::exchange(const std::function<int32_t()>& call) {
    if (port_ <= 0) return call();
    if (!lost_) {
        // One stat: a printer that went and came back while the bridge was
        // idle is found before the first command goes to the dead node.
        const std::optional<DeviceIdentity> now = platform_.identify(path_);
        if (!now) {
            markLost("dispozitivul nu mai exista");
        } else if (now != identity_) {
            markLost("calea numeste alt dispozitiv");
        }
    }
    if (lost_ && !reopenIfDue()) return library_result::kNoReply;

    const int64_t started = platform_.steadyMilliseconds();
    const int32_t result = call();
    if (result == library_result::kNoReply &&
        platform_.steadyMilliseconds() - started < kLineFailureMilliseconds) {
        markLost(IsNetworkPortPath(path_)
                     ? "conexiunea a cazut (fara raspuns inainte de time-out)"
                     : "linia a cazut (fara raspuns inainte de time-out)");
    }
    return result;
}

}  // namespace veltar
