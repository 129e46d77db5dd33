// systemd's notification protocol against a socket of the test's own.
#include "service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace veltar {
namespace {

// A datagram socket bound at a path, or in the abstract namespace.
class FakeSystemd {
public:
    // Each process gets its own name. A leading "@" marks the abstract form, as NOTIFY_SOCKET
    // writes it, and is turned into a zero byte before the bind.
    explicit FakeSystemd(bool abstract) {
        name_ = (abstract ? "@veltar-notify-test-" : "/tmp/veltar-notify-test-") +
                std::to_string(::getpid());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The copy carries no terminator. The zeroed address supplies one for the path form, as
        // long as the name is shorter than sun_path.
        std::memcpy(address.sun_path, name_.data(), name_.size());
        socklen_t length = sizeof address;
        if (abstract) {
            address.sun_path[0] = '\0';
            // For the abstract form, the length counts only the family field and the name's bytes.
            // With sizeof, the trailing zero bytes would become part of the name, and a send to
            // "@…" would not arrive.
            length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size());
        } else {
            ::unlink(name_.c_str());
        }
        // The socket is non-blocking so that received() can drain it with recv until the queue is
        // empty, instead of waiting there.
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        EXPECT_EQ(0, ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length));
    }
    ~FakeSystemd() {
        ::close(fd_);
        // Only the path form has a file to remove.
        if (name_[0] == '/') ::unlink(name_.c_str());
    }
    const std::string& name() const { return name_; }
    // Each queued datagram comes back as one message, in arrival order. The loop stops at the
    // first failing recv, which is an empty queue on this non-blocking socket.
    std::vector<std::string> received() {
        std::vector<std::string> messages;
        char buffer[1024];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0) break;
            messages.emplace_back(buffer, static_cast<std::size_t>(n));
        }
        return messages;
    }

private:
    std::string name_;
    int fd_ = -1;
};

// The three variables are set for the object's lifetime and all unset on destruction, so no test
// hands them on to the next. A null value leaves a variable unset.
class Environment {
public:
    Environment(const char* socket, const char* usec, const char* pid) {
        set("NOTIFY_SOCKET", socket);
        set("WATCHDOG_USEC", usec);
        set("WATCHDOG_PID", pid);
    }
    ~Environment() {
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("WATCHDOG_USEC");
        ::unsetenv("WATCHDOG_PID");
    }

private:
    static void set(const char* key, const char* value) {
        if (value == nullptr) {
            ::unsetenv(key);
        } else {
            ::setenv(key, value, 1);
        }
    }
};

TEST(ServiceNotify, WithoutSystemdThereIsNothingToTell) {
    {
        // A watchdog time alone, without NOTIFY_SOCKET, gives no manager.
        const Environment env(nullptr, "2000000", nullptr);
        EXPECT_EQ(nullptr, ServiceManager::FromEnvironment());
    }
    {
        const Environment env("", nullptr, nullptr);
        EXPECT_EQ(nullptr, ServiceManager::FromEnvironment());
    }
    {
        // Neither a path nor an abstract name (systemd's vsock form).
        const Environment env("vsock:2:1234", nullptr, nullptr);
        EXPECT_EQ(nullptr, ServiceManager::FromEnvironment());
    }
}

TEST(ServiceNotify, ReadyOnceStatusOnChangeOnPathAndAbstractSockets) {
    // The same sequence runs on a path socket and then on an abstract one.
    for (const bool abstract : {false, true}) {
        FakeSystemd systemd(abstract);
        const Environment env(systemd.name().c_str(), nullptr, nullptr);
        auto manager = ServiceManager::FromEnvironment();
        ASSERT_NE(nullptr, manager) << systemd.name();
        // Without WATCHDOG_USEC there is no watchdog interval.
        EXPECT_FALSE(manager->watchdogInterval());
        manager->status("Tranzactii oprite: VELTAR2000 porneste");
        manager->ready();
        // According to the expected list, the second ready sends nothing and the repeated status
        // is not resent. The line break arrives as a space, so a status cannot add a line of its
        // own.
        manager->ready();
        manager->status("Tranzactii pornite");
        manager->status("Tranzactii pornite");
        manager->status("line\nbreak");
        manager->watchdog();  // no watchdog in the unit: nothing
        // The expected datagrams are listed in the order they were sent.
        EXPECT_EQ((std::vector<std::string>{"STATUS=Tranzactii oprite: VELTAR2000 porneste",
                                            "READY=1", "STATUS=Tranzactii pornite",
                                            "STATUS=line break"}),
                  systemd.received())
            << systemd.name();
    }
}

TEST(ServiceNotify, WatchdogAtHalfItsTimeAndNoMoreOftenThanAQuarter) {
    FakeSystemd systemd(false);
    const std::string pid = std::to_string(::getpid());
    {
        // 400000 µs is 400 ms, and WATCHDOG_PID names this very process.
        const Environment env(systemd.name().c_str(), "400000", pid.c_str());
        auto manager = ServiceManager::FromEnvironment();
        ASSERT_NE(nullptr, manager);
        ASSERT_TRUE(manager->watchdogInterval());
        // Half of 400 ms gives an interval of 200, counted in milliseconds.
        EXPECT_EQ(200, manager->watchdogInterval()->count());
        // A loop that comes by very often sends one beat per 100 ms.
        for (int i = 0; i < 30; ++i) {
            manager->watchdog();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::vector<std::string> beats = systemd.received();
        ASSERT_GE(beats.size(), 2u);
        EXPECT_LE(beats.size(), 4u);
        for (const std::string& beat : beats) EXPECT_EQ("WATCHDOG=1", beat);
    }
    {
        // The watchdog is meant for another process (a parent's variables
        // inherited): this one does not answer for it.
        const Environment env(systemd.name().c_str(), "400000", "1");
        auto manager = ServiceManager::FromEnvironment();
        ASSERT_NE(nullptr, manager);
        EXPECT_FALSE(manager->watchdogInterval());
        manager->watchdog();
        EXPECT_TRUE(systemd.received().empty());
    }
}

TEST(ServiceNotify, AManagerThatIsGoneNeverStopsTheBridge) {
    std::string name;
    {
        // The fake is bound and then destroyed at once, so the path no longer exists when the
        // manager sends to it.
        FakeSystemd systemd(false);
        name = systemd.name();
    }
    const Environment env(name.c_str(), "1000000", nullptr);
    // A manager is still made from the environment; only the sends fail.
    auto manager = ServiceManager::FromEnvironment();
    ASSERT_NE(nullptr, manager);
    manager->ready();
    manager->status("x");
    manager->watchdog();
    // readySent stays false because the datagram never arrived. The test also requires that none
    // of the three calls ends the process.
    EXPECT_FALSE(manager->readySent());
}

}  // namespace
}  // namespace veltar
