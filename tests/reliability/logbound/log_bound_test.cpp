// The log of a weekend without a printer: 24 hours on a scaled clock with a
// sale waiting and the printer unreachable, the bridge attended and without a
// display (every box goes to the log). Veltar.log must grow by less than
// 1 MB. Two ways to be unreachable:
//
//  - switched off on a plain RS-232 port: the device stays, every command
//    waits for the library's 6-second time-out;
//  - switched off behind a USB adapter: the device is gone, and the port
//    guard tries to open it again once a second.
//
// The clock is the only thing scaled: every wait and every time-out moves it
// instead of taking time, so a day runs in seconds. The log is a real file.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "command/codes.h"
#include "command/port_guard.h"
#include "exchange/request_files.h"
#include "fake_kordal.h"
#include "fixed_clock.h"
#include "core/headless_window_services.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/settings.h"
#include "shell/main_window.h"

namespace veltar {
namespace {

using testing::FakeKordal;
using testing::FixedClock;
using testing::KordalReply;

constexpr int kTimeOutMilliseconds = 6000;
constexpr int64_t kDaySeconds = 24 * 3600;
constexpr int64_t kBound = 1024 * 1024;

// A printer that never answers: each exchange costs the time-out.
class SilentPrinter : public FakeKordal {
public:
    explicit SilentPrinter(FixedClock& clock) : clock_(clock) {
        defaultReply = KordalReply{library_result::kNoReply, {}, {}};
    }
    int32_t TrimiteTelegrama(int32_t port, const char* payload, int32_t command, char* data,
                             char* status) override {
        clock_.sleepMilliseconds(kTimeOutMilliseconds);
        ++exchanges;
        calls.clear();  // a day of calls is not worth keeping
        return FakeKordal::TrimiteTelegrama(port, payload, command, data, status);
    }
    int64_t exchanges = 0;

private:
    FixedClock& clock_;
};

// The system as the port guard sees it, on the scaled clock: the device is
// there at the start and gone afterwards.
class ScaledPlatform : public PortGuardPlatform {
public:
    explicit ScaledPlatform(FixedClock& clock) : clock_(clock) {}
    int64_t steadyMilliseconds() override { return milliseconds_; }
    void sleepMilliseconds(int milliseconds) override {
        milliseconds_ += milliseconds;
        clock_.sleepMilliseconds(milliseconds);
    }
    std::string devicePath(int32_t) override { return "/dev/veltar-printer"; }
    std::optional<DeviceIdentity> identify(const std::string&) override {
        if (!present) return std::nullopt;
        return DeviceIdentity{1, 2, 3};
    }
    bool present = true;

private:
    FixedClock& clock_;
    int64_t milliseconds_ = 0;
};

struct Outcome {
    int64_t bytes = 0;
    int64_t linesWritten = 0;
    int64_t linesOffered = 0;  // written, plus what the count lines stand for
};

class LogBoundTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/veltar-logbound-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    Outcome RunADay(bool usbGone) {
        FixedClock clock(DateTime{2026, 12, 12, 18, 0, 0});
        DirectoryFiles files(directory_);
        std::ostream quiet(nullptr);
        HeadlessWindowServices ui(clock, quiet);
        SilentPrinter printer(clock);
        ScaledPlatform platform(clock);
        PortGuard guard(printer, platform);
        Context ctx(Services{ui, clock, files, guard});
        ui.attach(ctx);
        ctx.windows.display = false;
        ReadStartupSettings(ctx);
        EXPECT_EQ(guard.InitializeazaSerialaNr(1), 1);
        ctx.settings.ComPort = 1;
        ctx.command.PorturiImprimanta[0] = 1;
        if (usbGone) platform.present = false;

        files.replace(request_file::kSale,
                      "PAINE\t2\t3\tA\t\r\nLAPTE\t1\t10\tB\t\r\n$\tC\t20\tN\t1\t\r\n");
        const int64_t start = ToEpochSeconds(clock.now());
        ui.setPollingTimer(true);
        // The polling loop of a run without a display: a tick every 2 s while
        // polling is on. A day with the sale never done.
        while (ToEpochSeconds(clock.now()) - start < kDaySeconds) {
            clock.sleepMilliseconds(2000);
            if (ui.pollingTimer()) ComenziTimer(ctx);
        }
        EXPECT_TRUE(files.findFile(request_file::kSale).has_value()) << "the sale was never done";
        FlushLogRepeats(ctx);

        Outcome outcome;
        const std::string log = files.readAll(kLogFile);
        outcome.bytes = static_cast<int64_t>(log.size());
        for (const std::string& line : SplitLines(log)) {
            ++outcome.linesWritten;
            const std::size_t at = line.find(" [repetat de ");
            outcome.linesOffered +=
                at == std::string::npos ? 1 : std::stoll(line.substr(at + 13));
        }
        std::cout << (usbGone ? "USB device gone" : "RS-232, printer silent")
                  << ": 24 h simulated, " << printer.exchanges << " exchanges sent, "
                  << outcome.linesOffered << " log lines offered, " << outcome.linesWritten
                  << " written, " << outcome.bytes << " bytes ("
                  << (outcome.linesOffered * outcome.bytes /
                      std::max<int64_t>(outcome.linesWritten, 1))
                  << " bytes without the collapse)\n";
        return outcome;
    }

    std::string directory_;
};

TEST_P(LogBoundTest, ADayWithoutAPrinterWritesLessThanAMegabyte) {
    const Outcome outcome = RunADay(GetParam());
    EXPECT_LT(outcome.bytes, kBound);
    // The fault was really there all day: many more lines than were written.
    EXPECT_GT(outcome.linesOffered, 10 * outcome.linesWritten);
}

INSTANTIATE_TEST_SUITE_P(Unreachable, LogBoundTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "UsbDeviceGone" : "Rs232Silent");
                         });

}  // namespace
}  // namespace veltar
