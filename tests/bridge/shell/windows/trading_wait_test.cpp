// A till without an operator whose checks refuse at start waits and tries
// again on its own: one ERR.TXT text and log line per change of state, the
// full checks again only when what they look at changed, and trading once
// they pass.
#include "shell/trading_wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/main_window.h"
#include "windows_test.h"

namespace veltar {
namespace {

using testing::Accepted;
using testing::Failed;
using testing::Status;

const std::string kNoReply = "Lipsa comunicatie cu imprimanta. Verificati imprimanta! ";
const std::string kRatesDiffer =
    "Atentie! Cotele de TVA din imprimanta nu corespund cu cotele transmise in fisierul "
    "TVA.TXT. Tranzactiile nu se pot efectua.!";

class TradingWaitTest : public testing::WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        ctx.settings.ComPort = 1;
        // Every retry's wait is one turn; `atTurn` changes the world at turn k.
        ui.whileOpen = [this] {
            if (ui.waits.empty()) return;  // a box, not a wait
            const std::size_t turn = ui.waits.size();
            if (turn == seenTurns_) return;
            seenTurns_ = turn;
            if (atTurn) atTurn(static_cast<int>(turn));
            if (turn > 40) ctx.exchange.programEnded = true;  // a runaway test ends
        };
    }

    std::size_t LogLinesWith(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& entry : Log()) n += entry.text.find(text) != std::string::npos;
        return n;
    }

    std::function<void(int)> atTurn;

private:
    std::size_t seenTurns_ = 0;
};

struct Operator {
    const char* name;
    bool display;
    int32_t tipInterfata;
    bool waits;
};

class TradingWaitByOperator : public TradingWaitTest,
                              public ::testing::WithParamInterface<Operator> {};

TEST_P(TradingWaitByOperator, APrinterSilentAtStartIsWaitedForOnlyWithoutAnOperator) {
    const Operator& c = GetParam();
    ctx.windows.display = c.display;
    ctx.settings.TipInterfata = c.tipInterfata;
    kordal.replyToCommand(command_code::kPrinterStatus, Failed(10));
    atTurn = [this](int turn) {
        if (turn == 6) kordal.replyToCommand(command_code::kPrinterStatus, Accepted());
    };

    ComenziLoad(ctx);

    if (!c.waits) {
        EXPECT_TRUE(ui.waits.empty());
        EXPECT_FALSE(ui.timerOn);
        return;
    }
    // Six retries, each after 15 s; the printer answered at the sixth.
    EXPECT_EQ(ui.waits, std::vector<int>(6, kTradingRetrySeconds * 1000));
    // One box (the load's own), one waiting text however many tries.
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(LogLinesWith(kTradingWaitsText), 1u);
    EXPECT_EQ(LogLinesWith(kTradingStartsText), 1u);
    EXPECT_EQ(files.content(kErrorFile), kNoReply + kTradingWaitsText + "\r\n");
    // Trading started: attended, polling is on; unattended, its one tick ran
    // and the program ended.
    EXPECT_EQ(ui.timerOn || Ended(), true);
    EXPECT_EQ(Ended(), c.tipInterfata != 0);
}

INSTANTIATE_TEST_SUITE_P(Operators, TradingWaitByOperator,
                         ::testing::Values(Operator{"NoDisplay", false, 0, true},
                                           Operator{"Unattended", true, 1, true},
                                           Operator{"UnattendedNoDisplay", false, 1, true},
                                           Operator{"AnOperatorAtAScreen", true, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TradingWaitTest, APortThatIsNotThereYetIsOpenedOnceItAppears) {
    ctx.windows.display = false;
    kordal.queueReply("InitializeazaSerialaNr", Failed(-102));
    atTurn = [this](int turn) {
        if (turn < 4) kordal.queueReply("InitializeazaSerialaNr", Failed(-102));
    };

    ComenziLoad(ctx);

    EXPECT_FALSE(Ended());
    EXPECT_TRUE(ui.timerOn);
    EXPECT_EQ(kordal.callsTo("InitializeazaSerialaNr").size(), 5u);
    EXPECT_EQ(ctx.command.PorturiImprimanta[0], 1);
    EXPECT_EQ(LogLinesWith(std::string(kPortClosedText) + kTradingWaitsText), 1u);
    EXPECT_EQ(LogLinesWith(kTradingStartsText), 1u);
}

TEST_F(TradingWaitTest, ChecksThatRefuseRunAgainOnlyWhenWhatTheyLookAtChanged) {
    ctx.windows.display = false;
    files.files[kVatRatesFile] = "21\t11\t0\t5\t\r\n";  // the printer says 0 for group D
    atTurn = [this](int turn) {
        // The sales application writes the right rates at turn 5.
        if (turn == 5) files.replace(kVatRatesFile, "21\t11\t0\t0\t\r\n");
    };

    ComenziLoad(ctx);

    EXPECT_TRUE(ui.timerOn);
    EXPECT_EQ(ui.waits.size(), 5u);
    // The rates were read at the load and once more after TVA.TXT changed;
    // the four tries between only asked for the status.
    std::size_t rateReads = 0;
    for (int32_t code : kordal.commands()) rateReads += code == command_code::kReadVatRates;
    EXPECT_EQ(rateReads, 2u);
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(LogLinesWith(kRatesDiffer + kTradingWaitsText), 1u);
}

TEST_F(TradingWaitTest, ARefusalThatEndsTheProgramIsNotWaitedOn) {
    ctx.windows.display = false;
    // No customer display: the checks end the program, as with an operator.
    kordal.replyToCommand(command_code::kPrinterStatus, Accepted({}, Status({{6, 0x04}})));
    ComenziLoad(ctx);
    EXPECT_TRUE(ui.waits.empty());
    EXPECT_TRUE(Ended());
}

}  // namespace
}  // namespace veltar
