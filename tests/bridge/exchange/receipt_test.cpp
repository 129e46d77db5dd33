// The receipt's pieces the printer cannot show end to end: every answer of
// the payment command, the totals that end the program, and where selling
// resumes when the printer already holds some sale commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exchange/receipt.h"
#include "exchange/sale_record.h"
#include "exchange_test.h"

namespace veltar::testing {
namespace {

class ReceiptTest : public ExchangeTest {};

// How a printer that does not know the day counters answers command 29.
const KordalReply kNoDayCounters = Accepted("", Status({{5, 0x04}}));

TEST_F(ReceiptTest, PlataTotalReadsEveryAnswerOfThePaymentCommand) {
    const struct {
        const char* name;
        KordalReply reply;
        int result;
        std::string response;  // with an empty response given
        Amount rest;           // RestDePlata afterwards
    } cases[] = {
        {"paid in full", Accepted("R,5"), payment_result::kPaidInFull, "", Amount{}},
        {"more to pay", Accepted("D,30"), payment_result::kMoreToPay, "", Amount::fromInt(30)},
        {"negative VAT total", Accepted("I"), payment_result::kCannotTotal,
         "Unul din totalizatoarele de TVA este negativ. Totalul nu se poate executa ! ", Amount{}},
        {"negative subtotal", Accepted("E"), payment_result::kCannotTotal,
         "Subtotal negativ. Totalul nu se poate executa ! ", Amount{}},
        {"an answer it does not know", Accepted("X"), payment_result::kFailure, "", Amount{}},
        {"refused by the printer", Accepted("D,30", Status({{4, 0x08}})),
         payment_result::kFailure, "Verificati imprimanta !", Amount{}},
        {"no reply", Failed(library_result::kNoReply), payment_result::kFailure, kNoReplyText,
         Amount{}},
        {"mode refused by the library", Failed(library_result::kArgMissing),
         payment_result::kFailure, "Eroare mod plata", Amount{}},
        {"text too long", Failed(library_result::kArgTooLong), payment_result::kFailure,
         " Fct Cash - Pretul este prea mare! Trebuie sa chemati depanatorul ", Amount{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.exchange.SumaBon = Amount::fromInt(100);
        ctx.exchange.RestDePlata = Amount{};
        kordal.queueReply("CalculTotal", c.reply);
        std::string response;
        EXPECT_EQ(PlataTotal(ctx, "C", Amount::fromInt(70), response), c.result);
        EXPECT_EQ(response, c.response);
        EXPECT_EQ(ctx.exchange.RestDePlata, c.rest);
        EXPECT_EQ(kordal.callsTo("CalculTotal").back().texts.at(1), "C70");
    }
    // The paid amount follows the rest the printer reports.
    kordal.queueReply("CalculTotal", Accepted("D,30"));
    std::string response;
    PlataTotal(ctx, "A", Amount::fromInt(70), response);
    EXPECT_EQ(ctx.exchange.SumaAchitata, Amount::fromInt(70));
}

// A sale whose total the printer would refuse is refused before its receipt
// opens: nothing printed, the program goes on, the file stays untaken.
TEST_F(ReceiptTest, ASaleThePrinterCouldNotTotalIsRefusedBeforeItsReceiptOpens) {
    const struct {
        const char* name;
        std::string sale;
        std::string reason;  // the start of ERR.TXT
    } cases[] = {
        {"negative subtotal", "PAINE\t-1\t3\tA\t\r\n", "Subtotal negativ. Totalul nu se poate executa ! "},
        {"discount in a group with no sale", "PAINE\t1\t100\tB\t\r\n%\t,\t-5\tA\t\r\n",
         "Reducere pe grupa A, in care nu s-a vandut nimic"},
        {"negative group", "PAINE\t1\t100\tB\t\r\nAPA\t1\t1\tA\t\r\n%\t:\t-2\tA\t\r\n",
         "Unul din totalizatoarele de TVA este negativ. Totalul nu se poate executa ! (grupa A)"},
        {"markup over 100 %", "PAINE\t1\t100\tA\t\r\n%\t,\t150\tA\t\r\n",
         "Adaos sau reducere de peste 100%"},
        {"unknown group", "PAINE\t1\t100\tX\t\r\n", "Grupa de TVA necunoscuta la linia de vanzare 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files.files.clear();
        ctx.exchange.refused.clear();
        kordal.calls.clear();
        Put("VANZARI.TXT", c.sale);
        kordal.queueReply("TrimiteTelegrama", Accepted());              // 37
        kordal.queueReply("TrimiteTelegrama", Accepted("0,0,0,0,7,"));  // 2
        EXPECT_EQ(HandleSale(ctx), TickFlow::Continue);
        EXPECT_FALSE(ctx.exchange.programEnded);
        EXPECT_EQ(kordal.commands(), (std::vector<int32_t>{37, 2}));
        EXPECT_TRUE(kordal.callsTo("VanzareAfisareMarfa").empty());
        EXPECT_TRUE(Has("VANZARI.TXT"));
        EXPECT_FALSE(Has(kSaleRecordFile));
        EXPECT_EQ(files.content(kErrorFile).rfind(c.reason, 0), 0u) << files.content(kErrorFile);
        EXPECT_EQ(ctx.status.refusedRequest, "VANZARI.TXT");
        EXPECT_TRUE(ui.timerOn);
    }
}

// The printer refuses the total after all: the receipt stays open, the sale
// is refused and recorded so, and no later sale goes onto that receipt until
// the printer's power cycle has cancelled it.
TEST_F(ReceiptTest, ATotalThePrinterRefusesMidReceiptIsRecordedAndHoldsLaterSales) {
    kordal.queueReply("CalculTotal", Accepted("E"));
    Put("VANZARI.TXT", "PAINE\t1\t3\tA\t\r\n");
    kordal.queueReply("TrimiteTelegrama", Accepted());                        // 37
    kordal.queueReply("TrimiteTelegrama", Accepted("0,0,0,0,7,"));            // 2
    kordal.queueReply("TrimiteTelegrama", Accepted(Bytes({0, 0, 0, 1})));     // 29
    for (int identity = 0; identity < 3; ++identity) {                        // 44 47 32
        kordal.queueReply("TrimiteTelegrama", Accepted());
    }
    kordal.queueReply("TrimiteTelegrama", Accepted("8"));                     // 7
    kordal.queueReply("TrimiteTelegrama", Accepted("1,1,3,0,8,", Status({{5, 0x10}})));

    EXPECT_EQ(HandleSale(ctx), TickFlow::Continue);
    EXPECT_FALSE(ctx.exchange.programEnded);
    EXPECT_EQ(ui.quitCalls, 0);
    EXPECT_TRUE(Has("VANZARI.TXT"));
    EXPECT_FALSE(Has("BON.TXT"));
    const std::string cancel = "Opriti si apoi reporniti imprimanta pentru a anula bonul curent";
    EXPECT_NE(files.content(kErrorFile).find(cancel), std::string::npos);
    EXPECT_NE(ctx.status.refusedReason.find(cancel), std::string::npos);
    const std::optional<SaleRecord> record = LoadSaleRecord(ctx);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->receipt, 8);
    EXPECT_NE(record->refused.find("Subtotal negativ."), std::string::npos);

    // A corrected sale while the refused receipt is still open: held, no
    // drawer, nothing sold.
    files.replace("VANZARI.TXT", "PAINE\t2\t3\tA\t\r\n");
    kordal.calls.clear();
    kordal.queueReply("TrimiteTelegrama", Accepted("1,1,3,0,8,", Status({{5, 0x10}})));  // 2
    EXPECT_EQ(HandleSale(ctx), TickFlow::EndTick);
    EXPECT_EQ(kordal.commands(), (std::vector<int32_t>{2}));
    EXPECT_TRUE(Has("VANZARI.TXT"));

    // The printer's power cycle cancelled it: trading goes on with the sale.
    kordal.calls.clear();
    kordal.queueReply("TrimiteTelegrama", Accepted("0,0,0,0,8,"));  // 2: no receipt open
    HandleSale(ctx);
    EXPECT_FALSE(kordal.callsTo("VanzareAfisareMarfa").empty());
}

// The printer counts sale commands: a line over CantitateMaxima is several,
// a quantity 0 line none. After a restart the count says where to go on.
TEST_F(ReceiptTest, SellingResumesAtTheEntryAndPortionThePrinterCountReaches) {
    const std::string sale =
        "APA\t45000\t1\tB\t-10\t\r\n"  // three commands: 20000, 20000, 5000
        "NIMIC\t0\t7\tA\t\r\n"         // none
        "PAINE\t2\t3\tA\t5\t\r\n"      // one
        "$\tC\t50000\t\r\n";
    const struct {
        int registered;                      // sale commands the printer holds
        std::vector<std::string> quantities;  // the quantities sold after the restart
        std::vector<bool> withPercent;
    } cases[] = {
        {0, {"20000", "20000", "5000", "2"}, {true, false, false, true}},
        {1, {"20000", "5000", "2"}, {false, false, true}},
        {2, {"5000", "2"}, {false, true}},
        {3, {"2"}, {true}},
        {4, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("registered " + std::to_string(c.registered));
        kordal.calls.clear();
        files.files.erase(kSaleRecordFile);
        Put("VANZARI.TXT", sale);
        const std::string state = "1," + std::to_string(c.registered) + ",100,0,8,";
        kordal.replyToCommand(command_code::kTransactionState,
                              Accepted(state, Status({{5, 0x10}})));
        // A printer without day counters: the close is taken at its word.
        kordal.replyToCommand(command_code::kReadDayCounters, kNoDayCounters);
        kordal.queueReply("CalculTotal", Accepted("R,0"));
        kordal.replyToCommand(command_code::kCloseFiscalReceipt, Accepted());

        HandleSale(ctx);

        std::vector<std::string> quantities;
        std::vector<bool> withPercent;
        for (const KordalCall& call : kordal.callsTo("VanzareAfisareMarfa")) {
            quantities.push_back(call.texts.at(1));
            withPercent.push_back(call.texts.at(2).find(',') != std::string::npos);
        }
        EXPECT_EQ(quantities, c.quantities);
        EXPECT_EQ(withPercent, c.withPercent);
        EXPECT_EQ(ctx.exchange.NrBon, 8);
    }
}

// A record for the same request means an earlier run stopped in the middle of
// the sale (killed, say): the log must tell the sale was taken up again, even
// when the printer lets it go on without a word. A record for another request
// is not a resumption.
TEST_F(ReceiptTest, ASaleTakenUpAfterAnInterruptionIsLogged) {
    const std::string sale = "PAINE\t2\t3\tA\t\r\n$\tC\t50000\t\r\n";
    const std::string resumed =
        "Vanzarea din VANZARI.TXT se reia dupa o intrerupere (bonul 8, etapa vanzare); se "
        "continua de la starea imprimantei.";
    const struct {
        const char* name;
        std::string request;  // fingerprint in the record
        bool logged;
    } cases[] = {
        {"record of this sale", RequestFingerprint(sale), true},
        {"record of another sale", RequestFingerprint("LAPTE\t1\t10\tB\t\r\n"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kordal.calls.clear();
        files.files.erase(kLogFile);
        Put("VANZARI.TXT", sale);
        SaleRecord record;
        record.request = c.request;
        record.phase = SalePhase::Open;
        record.receipt = 8;
        SaveSaleRecord(ctx, record);
        kordal.replyToCommand(command_code::kTransactionState,
                              Accepted("1,0,0,0,8,", Status({{5, 0x10}})));
        kordal.replyToCommand(command_code::kReadDayCounters, kNoDayCounters);
        kordal.queueReply("CalculTotal", Accepted("R,0"));
        kordal.replyToCommand(command_code::kCloseFiscalReceipt, Accepted());

        HandleSale(ctx);

        bool found = false;
        for (const LogEntry& entry : Log()) found = found || entry.text == resumed;
        EXPECT_EQ(found, c.logged) << ::testing::PrintToString(Log());
    }
}

// The opening reply was lost and the receipt is gone (cancelled by a power
// failure, or never opened): the record has no number, and the log must not
// name a receipt 0.
TEST_F(ReceiptTest, AReceiptLostBeforeItsNumberWasKnownIsLoggedWithoutANumber) {
    const std::string sale = "PAINE\t2\t3\tA\t\r\n$\tC\t50000\t\r\n";
    Put("VANZARI.TXT", sale);
    SaleRecord record;
    record.request = RequestFingerprint(sale);
    record.dayReceipts = 4;
    record.zNumber = 2;
    SaveSaleRecord(ctx, record);
    kordal.replyToCommand(command_code::kTransactionState, Accepted("0,0,0,0,0,"));
    // The day's count is where it was before the receipt: it was not closed.
    kordal.replyToCommand(command_code::kReadDayCounters, Accepted(Bytes({0, 4, 0, 2})));

    HandleSale(ctx);

    const LogEntry reprinted{
        "Bonul necunoscut nu a ajuns in memoria fiscala; vanzarea se tipareste din nou.", 0};
    const std::vector<LogEntry> log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), reprinted), log.end())
        << ::testing::PrintToString(log);
}

// The day's count read before opening tells later whether the receipt was
// closed. One lost on the line is asked for again before the receipt opens:
// opened without it, a receipt the printer finished by itself after a power
// failure could not be told from one it cancelled, and would be printed a
// second time. A printer that does not know the count answers so, and the
// receipt opens without it.
TEST_F(ReceiptTest, TheDayCountIsReadBeforeTheReceiptOpensUnlessThePrinterHasNone) {
    const struct {
        const char* name;
        std::vector<KordalReply> count;  // the answers to 29 before the opening
        std::vector<int32_t> opening;     // the exchanges up to the opening
        bool logged;                      // the lost count is in the log
    } cases[] = {
        {"lost on the line",
         {Failed(library_result::kNoReply), Accepted(Bytes({0, 4, 0, 2}))},
         {37, 2, 29, 2, 29, 44, 47, 32, 7},
         true},
        {"a printer without day counters", {kNoDayCounters}, {37, 2, 29, 44, 47, 32, 7}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kordal = FakeKordal();
        ctx.exchange.identity = {};  // each case a fresh trading start
        files.files.erase(kSaleRecordFile);
        files.files.erase(kLogFile);
        files.files.erase("BON.TXT");
        Put("VANZARI.TXT", "PAINE\t2\t3\tA\t\r\n$\tC\t6\t\r\n");
        kordal.queueReply("TrimiteTelegrama", Accepted());  // 37
        for (const KordalReply& count : c.count) {
            kordal.queueReply("TrimiteTelegrama", Accepted("0,0,0,0,0,"));  // 2: nothing open
            kordal.queueReply("TrimiteTelegrama", count);
        }
        kordal.replyToCommand(command_code::kOpenFiscalReceipt, Accepted("8"));
        kordal.replyToCommand(command_code::kTransactionState,
                              Accepted("1,1,6,0,8,", Status({{5, 0x10}})));
        kordal.replyToCommand(command_code::kReadDayCounters, Accepted(Bytes({0, 5, 0, 2})));
        kordal.queueReply("CalculTotal", Accepted("R,0"));
        kordal.replyToCommand(command_code::kCloseFiscalReceipt, Accepted());

        HandleSale(ctx);

        std::vector<int32_t> commands = kordal.commands();
        commands.resize(std::min(commands.size(), c.opening.size()));
        EXPECT_EQ(commands, c.opening);
        const std::vector<int32_t> all = kordal.commands();
        EXPECT_EQ(std::count(all.begin(), all.end(), 7), 1);
        EXPECT_EQ(files.files["BON.TXT"], " 8\t\r\n");
        EXPECT_FALSE(Has("VANZARI.TXT"));
        const std::vector<LogEntry> log = Log();
        const bool logged = std::any_of(log.begin(), log.end(), [](const LogEntry& entry) {
            return entry.text.starts_with("Contorul bonurilor zilei nu a venit de la imprimanta (");
        });
        EXPECT_EQ(logged, c.logged) << ::testing::PrintToString(log);
    }
}

// BON.TXT holds the number the printer gave when the receipt opened, the way
// the sales application reads it: a blank before it unless it is negative.
// A negative number is the printer's, taken as it came.
TEST_F(ReceiptTest, BonTxtHoldsTheOpeningNumberWithItsSign) {
    const struct {
        const char* opening;  // the printer's reply to command 7
        const char* bon;
    } cases[] = {
        {"8", " 8\t\r\n"},
        {"0", " 0\t\r\n"},
        {"-33", "-33\t\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opening);
        kordal = FakeKordal();
        files.files.erase(kSaleRecordFile);
        files.files.erase("BON.TXT");
        Put("VANZARI.TXT", "PAINE\t2\t3\tA\t\r\n$\tC\t6\t\r\n");
        kordal.queueReply("TrimiteTelegrama", Accepted());                // 37
        kordal.queueReply("TrimiteTelegrama", Accepted("0,0,0,0,0,"));    // 2: nothing open
        kordal.replyToCommand(command_code::kReadDayCounters, kNoDayCounters);
        kordal.replyToCommand(command_code::kOpenFiscalReceipt, Accepted(c.opening));
        kordal.replyToCommand(command_code::kTransactionState,
                              Accepted("1,1,6,0,8,", Status({{5, 0x10}})));
        kordal.queueReply("CalculTotal", Accepted("R,0"));
        kordal.replyToCommand(command_code::kCloseFiscalReceipt, Accepted());

        HandleSale(ctx);

        EXPECT_EQ(files.content("BON.TXT"), c.bon);
        EXPECT_FALSE(Has("VANZARI.TXT"));
    }
}

}  // namespace
}  // namespace veltar::testing
