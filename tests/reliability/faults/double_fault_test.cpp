// Two faults in one sale. Every single fault at every command is right in the
// recovery and kill matrices; a till that runs for years also meets two in
// one receipt: a lost reply, then a power failure; a kill, then a reply that
// never comes. Here the sale of the recovery matrix runs through the real
// bridge logic and the real library code against the printer engine, the
// program started again (pre-checks and one tick, as an unattended till
// does) until the sale is gone, with two faults armed on two request frames:
// every pair of frames the faults can reach, every pair of fault kinds, both
// power-loss policies. Nothing waits, so the whole matrix runs in a test.
//
// A cell is right when the printer holds the sale exactly once with the
// clean run's content, BON.TXT holds its number, and no receipt, request or
// sale record is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bridge_run.h"
#include "exchange/prechecks.h"
#include "exchange/tick.h"
#include "fpsim/clock.h"
#include "linked_printer.h"
#include "recovery_sale.h"

namespace veltar::testing {
namespace {

namespace fs = std::filesystem;

enum class Fault { LoseReply, NoReply, PowerFailAfter, PowerFailBefore, KillAfterReply, KillBeforeNext };
constexpr std::array<Fault, 6> kFaults = {Fault::LoseReply,      Fault::NoReply,
                                          Fault::PowerFailAfter, Fault::PowerFailBefore,
                                          Fault::KillAfterReply, Fault::KillBeforeNext};

const char* FaultName(Fault f) {
    switch (f) {
        case Fault::LoseReply: return "lose-reply";
        case Fault::NoReply: return "no-reply";
        case Fault::PowerFailAfter: return "power-fail-after";
        case Fault::PowerFailBefore: return "power-fail-before";
        case Fault::KillAfterReply: return "kill-after-reply";
        case Fault::KillBeforeNext: return "kill-before-next";
    }
    return "";
}

struct Armed {
    std::uint64_t frame = 0;
    Fault fault = Fault::LoseReply;
};

// An unattended till is started again until its sale is gone; a sale that
// needs more starts than this is stuck.
constexpr int kMaxRuns = 12;

// A bridge directory and a printer, new for every cell.
class Till {
public:
    Till(const fs::path& dir, fpsim::PowerLossPolicy policy) : dir_(dir) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fpsim::PrinterOptions options;
        options.clock =
            std::make_shared<fpsim::ManualClock>(fpsim::DateTime{2026, 3, 2, 9, 0, 0});
        options.powerLoss = policy;
        printer_ = std::make_unique<fpsim::Printer>(options);
        printer_->modify([](fpsim::PrinterState& st) {
            st.identity = {"MAGAZIN TEST SRL", "STR. LUNGA 1", "RO123", "AB"};
            st.vatRates = {fpsim::VatRate{21, 0}, {11, 0}, {0, 0}, {0, 0}};
        });
        library_ = std::make_unique<LinkedPrinterLibrary>(*printer_);
        write("Conf.ini",
              "[Mag]\r\nComPort=1\r\nMultiplu=1\r\nTipInterfata=1\r\nTipMesaj=0\r\n"
              "Titlu=VELTAR\r\nNRPOS=1\r\n");
        write("TVA.TXT", "21.00\t11.00\t0.00\t0.00\t\r\n");
        write(request_file::kDescription, kRecoveryDescription);
        write(request_file::kSale, kRecoverySale);
    }
    ~Till() {
        library_.reset();
        fs::remove_all(dir_);
    }

    fpsim::Printer& printer() { return *printer_; }

    // Arms the faults, then starts the program until the sale is gone.
    // Returns the number of starts.
    int run(const std::vector<Armed>& faults) {
        std::vector<Armed> kills;
        for (const Armed& a : faults) {
            switch (a.fault) {
                case Fault::LoseReply: printer_->armFault(a.frame, fpsim::ArmedFault::LoseReply); break;
                case Fault::NoReply: printer_->armFault(a.frame, fpsim::ArmedFault::NoReply); break;
                case Fault::PowerFailAfter:
                    printer_->armFault(a.frame, fpsim::ArmedFault::PowerFailAfter);
                    break;
                case Fault::PowerFailBefore:
                    printer_->armFault(a.frame, fpsim::ArmedFault::PowerFailBefore);
                    break;
                case Fault::KillAfterReply:
                case Fault::KillBeforeNext: kills.push_back(a); break;
            }
        }
        int runs = 0;
        while (runs < kMaxRuns && fs::exists(dir_ / request_file::kSale)) {
            ++runs;
            // The next kill still ahead; one that fell behind (its frame
            // passed in a run it did not end) is dropped.
            while (!kills.empty() && kills.front().frame <= printer_->requestCount()) {
                kills.erase(kills.begin());
            }
            if (!kills.empty()) {
                library_->killAt(kills.front().frame,
                                 kills.front().fault == Fault::KillAfterReply);
            } else {
                library_->killAt(0, false);
            }
            BridgeRun program(dir_.string(), *library_);
            try {
                VerificariPornire(program.ctx);
                if (!program.ctx.exchange.programEnded) EndProgram(program.ctx);
            } catch (const ProgramKilled&) {
                kills.erase(kills.begin());
            }
        }
        return runs;
    }

private:
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    fs::path dir_;
    std::unique_ptr<fpsim::Printer> printer_;
    std::unique_ptr<LinkedPrinterLibrary> library_;
};

fs::path CellDirectory() {
    // Every sale writes its record with fsync several times: on a memory
    // file system that costs nothing.
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("veltar-double-fault-" + std::to_string(::getpid()));
}

struct Reference {
    std::string content;
    std::uint64_t frames = 0;
};

Reference CleanSale(fpsim::PowerLossPolicy policy) {
    Till till(CellDirectory(), policy);
    till.run({});
    Reference ref;
    const auto closed = till.printer().closedReceipts();
    if (closed.size() == 1) ref.content = ReceiptContent(closed[0]);
    ref.frames = till.printer().requestCount();
    return ref;
}

std::string PolicyName(fpsim::PowerLossPolicy p) {
    return p == fpsim::PowerLossPolicy::LoseReceipt ? "lose" : "keep";
}

class DoubleFaults : public ::testing::TestWithParam<fpsim::PowerLossPolicy> {};

TEST_P(DoubleFaults, EveryPairOfFaultsStillPrintsTheSaleExactlyOnce) {
    const fpsim::PowerLossPolicy policy = GetParam();
    const Reference ref = CleanSale(policy);
    ASSERT_FALSE(ref.content.empty()) << "the clean sale did not print";
    ASSERT_GT(ref.frames, 20u);

    // Cells by the pair of fault kinds: run, right.
    std::map<std::pair<Fault, Fault>, std::pair<int, int>> table;
    int singleRun = 0, singleRight = 0;
    std::uint64_t farthest = 0;
    std::vector<std::string> wrongCells;
    const fs::path dir = CellDirectory();
    auto judge = [&](Till& till, int runs, const std::string& faults) {
        const std::string wrong = WrongWithSale(till.printer(), ref.content, dir);
        if (!wrong.empty()) wrongCells.push_back(faults + " (" + std::to_string(runs) + " runs): " + wrong);
        return wrong.empty();
    };
    auto name = [](Fault f, std::uint64_t frame) {
        return std::string(FaultName(f)) + " at " + std::to_string(frame);
    };
    // The first fault falls on every frame of the clean sale. The second
    // falls on every later frame that the run with the first fault alone
    // sends: beyond those it would never fire, and the cell would be that
    // single-fault run again.
    for (std::uint64_t first = 1; first <= ref.frames; ++first) {
        for (Fault f1 : kFaults) {
            std::uint64_t reach = 0;
            {
                Till till(dir, policy);
                const int runs = till.run({{first, f1}});
                reach = till.printer().requestCount();
                ++singleRun;
                if (judge(till, runs, name(f1, first))) ++singleRight;
            }
            farthest = std::max(farthest, reach);
            for (std::uint64_t second = first + 1; second <= reach; ++second) {
                for (Fault f2 : kFaults) {
                    Till till(dir, policy);
                    const int runs = till.run({{first, f1}, {second, f2}});
                    auto& cell = table[{f1, f2}];
                    ++cell.first;
                    if (judge(till, runs, name(f1, first) + ", " + name(f2, second))) {
                        ++cell.second;
                    }
                }
            }
        }
    }

    int run = 0, right = 0;
    std::printf("power loss %s: the clean sale sends %llu frames; the second fault up to frame "
                "%llu\nsingle faults: cells run %d, cells right %d\n\n| first \\ second |",
                PolicyName(policy).c_str(), static_cast<unsigned long long>(ref.frames),
                static_cast<unsigned long long>(farthest), singleRun, singleRight);
    for (Fault f2 : kFaults) std::printf(" %s |", FaultName(f2));
    std::printf("\n|---|");
    for (std::size_t i = 0; i < kFaults.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (Fault f1 : kFaults) {
        std::printf("| %s |", FaultName(f1));
        for (Fault f2 : kFaults) {
            const auto& cell = table[{f1, f2}];
            run += cell.first;
            right += cell.second;
            std::printf(" %d/%d |", cell.second, cell.first);
        }
        std::printf("\n");
    }
    std::printf("\npairs of faults: cells run %d, cells right %d\n", run, right);
    for (std::size_t i = 0; i < wrongCells.size() && i < 40; ++i) {
        ADD_FAILURE() << wrongCells[i];
    }
    EXPECT_EQ(right, run) << wrongCells.size() << " cells wrong";
    EXPECT_EQ(singleRight, singleRun);
}

INSTANTIATE_TEST_SUITE_P(PowerLoss, DoubleFaults,
                         ::testing::Values(fpsim::PowerLossPolicy::KeepReceipt,
                                           fpsim::PowerLossPolicy::LoseReceipt),
                         [](const auto& info) { return PolicyName(info.param); });

}  // namespace
}  // namespace veltar::testing
