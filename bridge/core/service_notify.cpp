#include "service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace veltar {

namespace {

std::optional<int64_t> PositiveNumber(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || n <= 0) return std::nullopt;
    return n;
}

}  // namespace

std::unique_ptr<ServiceManager> ServiceManager::FromEnvironment() {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    if (socket == nullptr || *socket == '\0') return nullptr;
    std::optional<int64_t> watchdog = PositiveNumber(std::getenv("WATCHDOG_USEC"));
    // WATCHDOG_PID names the process the watchdog is meant for; a child
    // that inherited the variables must not answer for its parent.
    if (const std::optional<int64_t> pid = PositiveNumber(std::getenv("WATCHDOG_PID"))) {
        if (*pid != ::getpid()) watchdog.reset();
    }
    auto manager = std::make_unique<ServiceManager>(socket, watchdog);
    if (!manager->usable()) return nullptr;
    return manager;
}

ServiceManager::ServiceManager(const std::string& socket,
                               std::optional<int64_t> watchdogMicroseconds)
    : watchdogMicroseconds_(watchdogMicroseconds) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Only a path or an abstract name: anything else (vsock, too long) is
    // not ours to guess at.
    if (socket.empty() || (socket[0] != '/' && socket[0] != '@') ||
        socket.size() >= sizeof address.sun_path) {
        return;
    }
    std::memcpy(address.sun_path, socket.data(), socket.size());
    if (socket[0] == '@') address.sun_path[0] = '\0';
    const std::size_t length = offsetof(sockaddr_un, sun_path) + socket.size() +
                               (socket[0] == '@' ? 0 : 1);
    address_.assign(reinterpret_cast<const char*>(&address), length);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

ServiceManager::~ServiceManager() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::chrono::milliseconds> ServiceManager::watchdogInterval() const {
    if (!watchdogMicroseconds_) return std::nullopt;
    return std::chrono::milliseconds(std::max<int64_t>(1, *watchdogMicroseconds_ / 2000));
}

bool ServiceManager::send(const std::string& message) {
    if (fd_ < 0) return false;
    // Never blocks: a service manager that does not read must not stop the
    // till. A message that cannot go is lost; the next one is sent anew.
    ssize_t sent;
    do {
        sent = ::sendto(fd_, message.data(), message.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(address_.data()),
                        static_cast<socklen_t>(address_.size()));
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(message.size());
}

void ServiceManager::ready() {
    if (readySent_) return;
    readySent_ = send("READY=1");
}

void ServiceManager::status(const std::string& utf8Line) {
    std::string line = utf8Line;
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    if (line == lastStatus_) return;
    if (send("STATUS=" + line)) lastStatus_ = line;
}

void ServiceManager::watchdog() {
    if (!watchdogMicroseconds_) return;
    const SteadyClock::time_point now = SteadyClock::now();
    // At most once a second (more often only for a watchdog shorter than
    // four seconds), however often the loop comes by.
    const auto spacing = std::min<SteadyClock::duration>(
        std::chrono::seconds(1), std::chrono::microseconds(*watchdogMicroseconds_ / 4));
    if (lastWatchdog_ && now - *lastWatchdog_ < spacing) return;
    if (send("WATCHDOG=1")) lastWatchdog_ = now;
}

void ServiceManager::stopping() { send("STOPPING=1"); }

}  // namespace veltar
