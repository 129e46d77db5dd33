// The port guard: a device that went away is closed and opened again through
// the library's own exports before the next attempt, at most once a second
// while it is missing; a silent printer on a port that stays is left alone.
#include "command/port_guard.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "command/codes.h"
#include "fake_kordal.h"

namespace veltar {
namespace {

using testing::FakeKordal;
using testing::KordalReply;

constexpr int32_t kPort = 1;
const std::string kPath = "/dev/veltar-printer";

class FakePlatform : public PortGuardPlatform {
public:
    int64_t steadyMilliseconds() override { return now; }
    void sleepMilliseconds(int milliseconds) override {
        sleeps.push_back(milliseconds);
        now += milliseconds;
    }
    std::string devicePath(int32_t) override { return kPath; }
    std::optional<DeviceIdentity> identify(const std::string& path) override {
        const auto found = nodes.find(path);
        if (found == nodes.end()) return std::nullopt;
        return found->second;
    }

    int64_t now = 1000000;
    std::vector<int> sleeps;
    std::map<std::string, DeviceIdentity> nodes{{kPath, DeviceIdentity{5, 100, 0x8801}}};
};

// The library on a line whose every exchange takes `exchangeMilliseconds`.
class TimedLibrary : public FakeKordal {
public:
    explicit TimedLibrary(FakePlatform& platform) : platform_(platform) {}
    int32_t TrimiteTelegrama(int32_t port, const char* payload, int32_t command, char* data,
                             char* status) override {
        platform_.now += exchangeMilliseconds;
        return FakeKordal::TrimiteTelegrama(port, payload, command, data, status);
    }
    int exchangeMilliseconds = 30;

private:
    FakePlatform& platform_;
};

class PortGuardTest : public ::testing::Test {
protected:
    PortGuardTest() : library(platform), guard(library, platform) {
        guard.setNotifier([this](const std::string& text) { notes.push_back(text); });
        EXPECT_EQ(guard.InitializeazaSerialaNr(kPort), kPort);
        library.calls.clear();
    }

    int32_t Send() {
        char data[251];
        char status[10];
        return guard.TrimiteTelegrama(kPort, "", 14, data, status);
    }

    // The library calls since the last look, by name (exchanges as "14").
    std::vector<std::string> Calls() {
        std::vector<std::string> names;
        for (const auto& call : library.calls) {
            names.push_back(call.command >= 0 ? std::to_string(call.command) : call.function);
        }
        library.calls.clear();
        return names;
    }

    void PlugBackAsNewNode() { platform.nodes[kPath] = DeviceIdentity{5, 101, 0x8802}; }

    FakePlatform platform;
    TimedLibrary library;
    PortGuard guard;
    std::vector<std::string> notes;
};

using Names = std::vector<std::string>;

TEST_F(PortGuardTest, ADeviceThatStaysIsNeverReopened) {
    // A working printer, and a printer switched off on a plain RS-232 port
    // (the node stays, each try waits for the whole time-out).
    library.defaultReply = KordalReply{};
    EXPECT_EQ(Send(), 0);
    library.defaultReply = KordalReply{library_result::kNoReply, {}, {}};
    library.exchangeMilliseconds = 6020;
    EXPECT_EQ(Send(), library_result::kNoReply);
    EXPECT_EQ(Send(), library_result::kNoReply);
    EXPECT_EQ(Calls(), (Names{"14", "14", "14"}));
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(platform.sleeps.empty());
}

TEST_F(PortGuardTest, ADeviceReplacedWhileIdleIsReopenedBeforeTheFirstCommand) {
    PlugBackAsNewNode();
    EXPECT_EQ(Send(), 0);
    EXPECT_EQ(Calls(), (Names{"InchidePort", "InitializeazaSerialaNr", "14"}));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("alt dispozitiv"), std::string::npos);
    EXPECT_NE(notes[1].find("redeschis"), std::string::npos);
    // The new node is the one remembered now: nothing more happens.
    EXPECT_EQ(Send(), 0);
    EXPECT_EQ(Calls(), (Names{"14"}));
}

TEST_F(PortGuardTest, AMissingDeviceIsTriedOnceASecondUntilItComesBack) {
    platform.nodes.clear();
    // Five attempts while the device is missing: the port is closed once,
    // nothing is sent, and no two attempts are less than a second apart.
    std::vector<int64_t> times;
    for (int k = 0; k < 5; ++k) {
        times.push_back(platform.now);
        EXPECT_EQ(Send(), library_result::kNoReply);
    }
    EXPECT_EQ(Calls(), (Names{"InchidePort"}));
    EXPECT_EQ(platform.now - times.front(), 4 * PortGuard::kReopenSpacingMilliseconds);
    EXPECT_EQ(notes.size(), 1u);

    PlugBackAsNewNode();
    EXPECT_EQ(Send(), 0);
    EXPECT_EQ(Calls(), (Names{"InitializeazaSerialaNr", "14"}));
    EXPECT_FALSE(guard.deviceLost());
    EXPECT_EQ(notes.size(), 2u);
}

TEST_F(PortGuardTest, AQuickNoReplyIsALineFailureAndTheNextTryReopens) {
    // The same node (a hang-up the path does not show): "no reply" long
    // before any time-out could pass.
    library.queueReply("TrimiteTelegrama", KordalReply{library_result::kNoReply, {}, {}});
    EXPECT_EQ(Send(), library_result::kNoReply);
    EXPECT_TRUE(guard.deviceLost());
    EXPECT_EQ(Send(), 0);
    EXPECT_EQ(Calls(), (Names{"14", "InchidePort", "InitializeazaSerialaNr", "14"}));
}

TEST_F(PortGuardTest, AnOpenThatFailsIsTriedAgainASecondLater) {
    platform.nodes.clear();
    EXPECT_EQ(Send(), library_result::kNoReply);
    PlugBackAsNewNode();
    // The node is there but not ready yet (a device still settling).
    library.queueReply("InitializeazaSerialaNr", KordalReply{-105, {}, {}});
    EXPECT_EQ(Send(), library_result::kNoReply);
    EXPECT_EQ(Send(), 0);
    EXPECT_EQ(Calls(), (Names{"InchidePort", "InitializeazaSerialaNr", "InitializeazaSerialaNr",
                              "14"}));
    EXPECT_EQ(platform.sleeps, (std::vector<int>{1000, 1000}));
}

TEST_F(PortGuardTest, TheLongTimeOutOfAReportIsSetAgainOnTheNewPort) {
    guard.TimeOut60(kPort);
    PlugBackAsNewNode();
    EXPECT_EQ(Send(), 0);
    EXPECT_EQ(Calls(), (Names{"TimeOut60", "InchidePort", "InitializeazaSerialaNr", "TimeOut60",
                              "14"}));
}

TEST_F(PortGuardTest, APortTheProgramClosedIsLeftClosed) {
    guard.InchidePort(kPort);
    platform.nodes.clear();
    EXPECT_EQ(Send(), 0);
    EXPECT_EQ(Calls(), (Names{"InchidePort", "14"}));
    EXPECT_TRUE(notes.empty());
}

}  // namespace
}  // namespace veltar

namespace veltar {
namespace {

TEST(PortGuardNetworkTest, ANetworkPrinterIsAlwaysThereAndJudgedByItsConnection) {
    PortGuardPlatform& system = SystemPortGuardPlatform();
    const auto first = system.identify("tcp://127.0.0.1:9100");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(system.identify("tcp://127.0.0.1:9100"), first);
    EXPECT_TRUE(IsNetworkPortPath("tcp://[::1]:4001"));
    EXPECT_FALSE(IsNetworkPortPath("/dev/ttyUSB0"));
    EXPECT_FALSE(system.identify("/nonexistent/veltar-tcp-check").has_value());
}

}  // namespace
}  // namespace veltar
