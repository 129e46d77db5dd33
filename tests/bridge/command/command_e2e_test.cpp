// The command layer through the real libkordal.so, talking to the virtual
// printer over a pseudo-terminal: the main paths as the receipt flow, the
// reports, the service screens and the cash request use them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "command/codes.h"
#include "command/exchange.h"
#include "command/queries.h"
#include "command/sale.h"
#include "command/status.h"
#include "fixed_clock.h"
#include "memory_files.h"
#include "printer_on_pty.h"
#include "scripted_window_services.h"
#include "core/kordal_binding.h"
#include "core/log.h"
#include "core/settings.h"

namespace veltar {
namespace {

namespace fs = std::filesystem;

// The library port number used by SetUp, by TearDown and, through ctx.settings.ComPort, by every
// command under test.
constexpr int32_t kPort = 1;
// The printer's manual clock starts here; ClockAndLeuState expects the time read back from the
// printer to equal this value.
const fpsim::DateTime kPrinterStart{2026, 3, 2, 9, 0, 0};
// The only box expected when the printer loses power before the receipt is closed.
const char* const kPowerFailure = "Cadere de tensiune! Bonul va fi recuperat!";

// Each test gets a fresh directory, a virtual printer with a manual clock and a journal file, and
// a Context wired to scripted window services, a fixed clock, in-memory files and the real
// library.
class CommandEndToEnd : public ::testing::Test {
protected:
    // The printer is started before the library opens the port, and the open must return the port
    // number itself. KeepReceipt makes the printer keep an open receipt across powerFailure, which
    // the power-failure test relies on. Boxes are cleared so that each test compares only what its
    // own body shows.
    void SetUp() override {
        fpsim::PrinterOptions options;
        options.clock = printerClock_;
        options.journalFile = (dir_ / "roll.txt").string();
        options.powerLoss = fpsim::PowerLossPolicy::KeepReceipt;
        server_ = testing::StartPrinter(options, (dir_ / "COM1").string());

        ReadStartupSettings(ctx);
        ctx.settings.ComPort = kPort;
        ctx.command.PorturiImprimanta = {kPort, 0, 0};
        ctx.money.FactorLeu = Amount::fromInt(1);
        ASSERT_EQ(kordal_->InitializeazaSerialaNr(kPort), kPort);
        ui.boxes.clear();
    }
    // Closes the library's port before the printer goes away, then deletes the directory holding
    // the journal.
    void TearDown() override {
        kordal_->InchidePort(kPort);
        server_.reset();
        fs::remove_all(dir_);
    }

    fpsim::Printer& printer() { return server_->printer(); }
    std::vector<std::string> BoxTexts() const { return ui.boxTexts(); }

    // Fills the sale fields VanzareMarfa reads; ProcentActiv is 1 only for a non-zero percent. A
    // failed ASSERT here ends only this helper, so the calling test goes on with its next step.
    void Sell(const std::string& name, double quantity, double price, const char* group,
              double percent = 0) {
        ctx.sale.DenumireArticol = name;
        ctx.sale.CantitateArticol = Amount::fromDouble(quantity);
        ctx.sale.LinieNegativa = 0;
        ctx.sale.PretArticol = Amount::fromDouble(price);
        ctx.sale.GrupaTVA = group;
        ctx.sale.ProcentArticol = Amount::fromDouble(percent);
        ctx.sale.ProcentActiv = percent != 0 ? 1 : 0;
        std::string response = "-";
        ASSERT_TRUE(VanzareMarfa(ctx, response)) << name;
    }

    fs::path dir_ = testing::FreshTestDirectory("veltar-cmd-e2e-", false);
    std::shared_ptr<fpsim::ManualClock> printerClock_ =
        std::make_shared<fpsim::ManualClock>(kPrinterStart);
    std::unique_ptr<fpsim::PtyPrinter> server_;

    testing::ScriptedWindowServices ui;
    testing::FixedClock clock;
    testing::MemoryFiles files;
    KordalExports* kordal_ = &testing::RealLibrary();
    // Declared after ui, clock, files and kordal_, because members are initialized in declaration
    // order and Context is built from references to them.
    Context ctx{Services{ui, clock, files, *kordal_}};
    int32_t index = 0;
};

TEST_F(CommandEndToEnd, ReceiptFromOpeningToClosing) {
    ctx.LiniiHeaderFooter[1] = "      BINE ATI VENIT                    ";
    ctx.LiniiHeaderFooter[2] = std::string(40, ' ');
    ctx.LiniiHeaderFooter[3] = "      MAGAZIN NR. 7                     ";
    std::string dash = "-";

    // On a fresh printer the sale-state check reports kReceiptLost before any receipt is opened.
    EXPECT_EQ(VerificareStareImprimantaVinzare(ctx, index, dash), sale_state::kReceiptLost);
    dash = "-";
    int32_t receipt = 0;
    ASSERT_TRUE(DeschideBonFiscal(ctx, index, receipt, dash));
    EXPECT_EQ(receipt, 1);
    Sell("PAINE", 2, 250, "A");
    // A percent of -5.5 reaches the printer as -550 hundredths, and ProcentActiv is expected back
    // at 0 after the sale.
    Sell("LAPTE", 1.5, 1000, "B", -5.5);
    EXPECT_EQ(ctx.sale.ProcentActiv, 0);
    Sell("APA", 1, 300, "E");
    // A "," adjustment of -10 is recorded as a percentage of -1000 hundredths, and a ":"
    // adjustment of 20 as an amount of 20, since FactorLeu is 1.
    EXPECT_TRUE(fctFunctia75(ctx, index, ",", "A", Amount::fromInt(-10), dash));
    EXPECT_TRUE(fctFunctia75(ctx, index, ":", "B", Amount::fromInt(20), dash));
    EXPECT_EQ(VerificareStareImprimantaVinzare(ctx, index, dash), sale_state::kReceiptOpen);
    EXPECT_EQ(ctx.command.BufRaspuns.substr(0, 4), "1,3,");
    EXPECT_TRUE(fctFunctia11(ctx, index, dash));
    EXPECT_EQ(dash, "-");
    EXPECT_TRUE(ui.boxes.empty()) << ::testing::PrintToString(BoxTexts());

    const auto closed = printer().closedReceipts();
    ASSERT_EQ(closed.size(), 1u);
    const fpsim::ClosedReceipt& r = closed[0];
    EXPECT_EQ(r.number, 1u);
    ASSERT_EQ(r.lines.size(), 3u);
    // Quantities travel in millionths, so 2 becomes 2'000'000 and 1.5 becomes 1'500'000, while the
    // price 250 stays 250 with FactorLeu at 1.
    EXPECT_EQ(r.lines[0].quantityMillionths, 2'000'000);
    EXPECT_EQ(r.lines[0].unitPrice, 250);
    EXPECT_EQ(r.lines[1].quantityMillionths, 1'500'000);
    EXPECT_EQ(r.lines[1].percentHundredths, -550);
    EXPECT_EQ(r.lines[1].group, 'B');
    // The APA line, sold in group "E", is recorded by the printer with a blank group.
    EXPECT_EQ(r.lines[2].group, ' ');
    ASSERT_EQ(r.adjustments.size(), 2u);
    EXPECT_TRUE(r.adjustments[0].percentage);
    EXPECT_EQ(r.adjustments[0].amountOrHundredths, -1000);
    EXPECT_EQ(r.adjustments[1].amountOrHundredths, 20);
    const std::string roll = printer().journal();
    EXPECT_NE(roll.find("BINE ATI VENIT"), std::string::npos);
    EXPECT_NE(roll.find("MAGAZIN NR. 7"), std::string::npos);

    std::string response;
    // With no receipt open, the check again reports kReceiptLost, and its response text is the
    // power-failure message.
    EXPECT_EQ(VerificareStareImprimantaVinzare(ctx, index, response), sale_state::kReceiptLost);
    EXPECT_EQ(response, "A avut loc o cadere de tensiune! Bonul va fi retiparit");
}

// After powerFailure the first close fails with an empty response and one box. Because KeepReceipt
// kept the receipt, the second close succeeds and exactly one receipt is recorded.
TEST_F(CommandEndToEnd, PowerFailureDuringTheReceiptStopsTheClosing) {
    std::string dash = "-";
    int32_t receipt = 0;
    ASSERT_TRUE(DeschideBonFiscal(ctx, index, receipt, dash));
    Sell("PAINE", 1, 250, "A");
    printer().powerFailure();
    std::string response;
    EXPECT_FALSE(fctFunctia11(ctx, index, response));
    EXPECT_EQ(response, "");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kPowerFailure});
    // The printer kept the receipt; the next close finishes it.
    EXPECT_TRUE(fctFunctia11(ctx, index, response));
    EXPECT_EQ(printer().closedReceipts().size(), 1u);
}

TEST_F(CommandEndToEnd, ClockAndLeuState) {
    std::string dash = "-";
    DateTime now;
    ASSERT_TRUE(CitesteDataOraImp(ctx, index, now, dash));
    EXPECT_EQ(now, (DateTime{2026, 3, 2, 9, 0, 0}));

    DateTime switched;
    // LeuGreu is set to 1 first, so the read must overwrite it. A fresh printer reports no switch,
    // giving 0 and a Z number of -1.
    int32_t z = 0;
    ctx.money.LeuGreu = 1;
    ASSERT_TRUE(CitesteLeuGreuImp(ctx, index, switched, z, dash));
    EXPECT_EQ(ctx.money.LeuGreu, 0);
    EXPECT_EQ(z, -1);

    printerClock_->set({2026, 3, 2, 9, 15, 30});
    // The clock and the last Z number are set before writing, so the write must return this time
    // and 412.
    printer().modify([](fpsim::PrinterState& st) { st.lastZNumber = 412; });
    ASSERT_TRUE(ScrieLeuGreuImp(ctx, index, switched, z));
    EXPECT_EQ(ctx.money.LeuGreu, 1);
    EXPECT_EQ(switched, (DateTime{2026, 3, 2, 9, 15, 30}));
    EXPECT_EQ(z, 412);

    // Advancing the clock an hour shows that the read returns the stored switch time, not the
    // current time.
    printerClock_->advance(3600);
    ctx.money.LeuGreu = 0;
    ASSERT_TRUE(CitesteLeuGreuImp(ctx, index, switched, z, dash));
    EXPECT_EQ(ctx.money.LeuGreu, 1);
    EXPECT_EQ(switched, (DateTime{2026, 3, 2, 9, 15, 30}));
    EXPECT_EQ(z, 412);
    EXPECT_TRUE(ui.boxes.empty());

    // A second switch is refused by the printer's fiscal mode.
    EXPECT_FALSE(ScrieLeuGreuImp(ctx, index, switched, z));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                              "Executarea comenzii nu e permisa in regimul fiscal curent!\r\n"
                              "Trebuie dat Raport Z (Inchidere zi) inainte de trecere!"});
}

// With the leu commands missing, the read still succeeds and falls back to 0, while the write
// fails with its own box.
TEST_F(CommandEndToEnd, PrinterWithoutLeuCommandsCountsInTheOldLeu) {
    printer().setCondition(fpsim::Condition::NoLeuCommands, true);
    std::string dash = "-";
    DateTime switched;
    int32_t z = 0;
    ctx.money.LeuGreu = 1;
    EXPECT_TRUE(CitesteLeuGreuImp(ctx, index, switched, z, dash));
    EXPECT_EQ(ctx.money.LeuGreu, 0);
    EXPECT_FALSE(ScrieLeuGreuImp(ctx, index, switched, z));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Comanda Scrie Leu Greu Inexistenta!"});
}

// An interim report leaves the last Z number at 0, and a day-end report raises it to 1.
TEST_F(CommandEndToEnd, InterimAndDayEndReports) {
    std::string dash = "-";
    EXPECT_TRUE(fctFunctia33(ctx, index, kInterimReport, dash));
    EXPECT_EQ(printer().state().lastZNumber, 0u);
    EXPECT_TRUE(fctFunctia33(ctx, index, kDayEndReport, dash));
    EXPECT_EQ(printer().state().lastZNumber, 1u);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(CommandEndToEnd, CashIntoAndOutOfTheDrawer) {
    Amount inDrawer, putIn, takenOut;
    std::string response;
    // Amounts accumulate: +100 puts in 100, -30 takes out 30 leaving 70, and 0 leaves all three
    // totals unchanged.
    const struct {
        double amount;
        double inDrawer, putIn, takenOut;
    } steps[] = {
        {100, 100, 100, 0},
        {-30, 70, 100, 30},
        {0, 70, 100, 30},
    };
    for (const auto& s : steps) {
        Amount amount = Amount::fromDouble(s.amount);
        ASSERT_TRUE(fctInOutSertar(ctx, index, amount, inDrawer, putIn, takenOut, response));
        EXPECT_EQ(inDrawer, Amount::fromDouble(s.inDrawer));
        EXPECT_EQ(putIn, Amount::fromDouble(s.putIn));
        EXPECT_EQ(takenOut, Amount::fromDouble(s.takenOut));
    }
    // In the redenominated leu the printer counts ten-thousandths of the amount.
    ctx.money.FactorLeu = Amount::fromInt(10000);
    Amount amount = Amount::fromDouble(0.5);
    ASSERT_TRUE(fctInOutSertar(ctx, index, amount, inDrawer, putIn, takenOut, response));
    EXPECT_EQ(printer().state().drawer.inDrawer, 70 + 5000);
    EXPECT_EQ(inDrawer, Amount::fromDouble(0.507));

    // More than the drawer holds is refused by the printer.
    amount = Amount::fromInt(-1);
    // Taking out 1 means 10000 units against the 5070 in the drawer, and this is expected to fail
    // with the given response.
    EXPECT_FALSE(fctInOutSertar(ctx, index, amount, inDrawer, putIn, takenOut, response));
    EXPECT_EQ(response, "Verificati imprimanta !");
}

// BufRaspuns keeps its 251-byte size after a shorter reply, so the name is compared through c_str,
// which stops at the first zero byte.
TEST_F(CommandEndToEnd, ServiceScreenExchangeAndStatus) {
    EXPECT_EQ(TrimiteComandaImp(ctx, "", command_code::kReadCompanyName), imp_result::kAccepted);
    EXPECT_EQ(std::string(ctx.command.BufRaspuns.c_str()), "MAGAZIN TEST SRL");
    EXPECT_EQ(ctx.command.BufRaspuns.size(), 251u);

    printer().setCondition(fpsim::Condition::PaperOut, true);
    EXPECT_EQ(TrimiteComandaImp(ctx, "", command_code::kPrinterStatus), imp_result::kAccepted);
    std::string dash = "-";
    // With paper out, the status command is still accepted, but the execution check fails and the
    // error handler then shows three boxes.
    EXPECT_FALSE(VerificareExecutieComanda(ctx, index, dash));
    TrateazaErorileImprimantei(ctx);
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{"Lipsa hartie la imprimanta! Puneti hartie si apasati OK !",
                                        " Lipsa hartie!", "Imprimanta fiscalizata!"}));
}

TEST_F(CommandEndToEnd, DamagedRepliesBecomeTheirTexts) {
    const struct {
        fpsim::ReplyFault fault;
        const char* response;  // ExecutaComanda
        int imp;               // TrimiteComandaImp
        const char* box;
    } cases[] = {
        {fpsim::ReplyFault::BadChecksum, "Eroare CRC: CRC prost! ", 7, "Eroare CRC: CRC prost !"},
        {fpsim::ReplyFault::BadSequence, "Eroare secventa data! ", 1, "Eroare data"},
        {fpsim::ReplyFault::BadCommandEcho, "Eroare comanda la imprimanta! ", 1,
         "Eroare comanda la imprimanta."},
        {fpsim::ReplyFault::BadEndByte, "Eroare terminator comanda! ", 5,
         "Eroare terminator comanda."},
    };
    // For each damaged reply, ExecutaComanda must fail with the response text, and
    // TrimiteComandaImp must return the imp code and show a single box. Boxes are cleared between
    // the two calls, so only the second call's box is compared, and the fault is injected again
    // before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        printer().injectReplyFault(c.fault);
        std::string response;
        EXPECT_FALSE(ExecutaComanda(ctx, index, "", command_code::kPrinterStatus, response));
        EXPECT_EQ(response, c.response);
        ui.boxes.clear();
        printer().injectReplyFault(c.fault);
        EXPECT_EQ(TrimiteComandaImp(ctx, "", command_code::kPrinterStatus), c.imp);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
        // The reply buffer keeps its 251-byte size even after a damaged reply.
        EXPECT_EQ(ctx.command.BufRaspuns.size(), 251u);
    }
}

}  // namespace
}  // namespace veltar
