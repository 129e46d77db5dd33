// The recovery matrix: a sale with description lines, a split line, a markup,
// a discount and two payments, with exactly one of its commands faulted, for
// every command it sends and every way a command can go wrong. Whatever
// happened, once the bridge has finished the printer holds the sale exactly
// once, with the same lines, adjustments and payments as a sale that met no
// fault, and BON.TXT holds that receipt's number.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bridge_on_printer.h"
#include "recovery_sale.h"

namespace veltar::testing {
namespace {

enum class Fault { LostReply, NoReply, PowerFailKeep, PowerFailLose, ProgramStopped };

const char* FaultName(Fault f) {
    switch (f) {
        case Fault::LostReply: return "executed, reply lost";
        case Fault::NoReply: return "no reply";
        case Fault::PowerFailKeep: return "power failure, receipt kept";
        case Fault::PowerFailLose: return "power failure, receipt lost";
        case Fault::ProgramStopped: return "program stopped";
    }
    return "";
}

class RecoveryMatrix : public BridgeOnPrinter, public ::testing::WithParamInterface<Fault> {
protected:
    fpsim::PowerLossPolicy policy() const {
        return GetParam() == Fault::PowerFailLose ? fpsim::PowerLossPolicy::LoseReceipt
                                                  : fpsim::PowerLossPolicy::KeepReceipt;
    }

    void putSale() {
        put(request_file::kDescription, kRecoveryDescription);
        put(request_file::kSale, kRecoverySale);
    }

    std::string checkCell(const std::string& reference) {
        return WrongWithSale(printer(), reference, dir_);
    }
};

TEST_P(RecoveryMatrix, EveryCommandFaultedStillPrintsTheSaleExactlyOnce) {
    const Fault fault = GetParam();
    // The sale without faults: the reference, and the commands it takes.
    freshWorld(policy());
    putSale();
    runUntilSaleDone();
    ASSERT_EQ(printer().closedReceipts().size(), 1u);
    const std::string reference = ReceiptContent(printer().closedReceipts()[0]);
    const std::vector<std::uint8_t> commands = printer().requestLog();
    ASSERT_GT(commands.size(), 20u);

    int right = 0;
    std::ostringstream table;
    table << "| k | command | " << FaultName(fault) << " |\n|---|---|---|\n";
    for (std::size_t k = 1; k <= commands.size(); ++k) {
        freshWorld(policy());
        putSale();
        switch (fault) {
            case Fault::LostReply: printer().armFault(k, fpsim::ArmedFault::LoseReply); break;
            case Fault::NoReply: printer().armFault(k, fpsim::ArmedFault::NoReply); break;
            case Fault::PowerFailKeep:
            case Fault::PowerFailLose:
                printer().armFault(k, fpsim::ArmedFault::PowerFailAfter);
                break;
            case Fault::ProgramStopped: stopping_.stopAfter(static_cast<int>(k)); break;
        }
        const int restarts = runUntilSaleDone();
        stopping_.stopAfter(0);
        const std::string wrong = checkCell(reference);
        if (wrong.empty()) ++right;
        EXPECT_EQ(wrong, "") << "command " << k << " (code " << int(commands[k - 1]) << "), "
                             << FaultName(fault) << ", restarts " << restarts << "\n"
                             << ::testing::PrintToString(bridge().ui.boxTexts());
        table << "| " << k << " | " << int(commands[k - 1]) << " | "
              << (wrong.empty() ? "right" : "WRONG") << " |\n";
    }
    table << "\ncells run " << commands.size() << ", cells right " << right << "\n";
    std::printf("%s", table.str().c_str());
}

INSTANTIATE_TEST_SUITE_P(Faults, RecoveryMatrix,
                         ::testing::Values(Fault::LostReply, Fault::NoReply, Fault::PowerFailKeep,
                                           Fault::PowerFailLose, Fault::ProgramStopped),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Fault::LostReply: return std::string("LostReply");
                                 case Fault::NoReply: return std::string("NoReply");
                                 case Fault::PowerFailKeep: return std::string("PowerFailKeep");
                                 case Fault::PowerFailLose: return std::string("PowerFailLose");
                                 case Fault::ProgramStopped: return std::string("ProgramStopped");
                             }
                             return std::string();
                         });

}  // namespace
}  // namespace veltar::testing
