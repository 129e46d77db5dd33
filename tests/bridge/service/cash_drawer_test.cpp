// The cash drawer sums screen against the scripted library: the typed
// amount, the printer's limit in both leu, the drawer totals and when the
// drawer opens.
#include "service/cash_drawer.h"

#include <gtest/gtest.h>

#include "service_test.h"
#include "core/log.h"

namespace veltar {
namespace {

using testing::Accepted;
using testing::Box;
using testing::Failed;
using testing::KordalReply;
using testing::LogEntry;
using testing::Status;

const MoneyState kNewLeu{1, 2, Amount::fromInt(10000)};
const MoneyState kOldLeu{0, 0, Amount::fromInt(1)};

class CashDrawerTest : public testing::ScreenTest<SumaSertar> {};

// Both leu states are checked. The signs, digits and backspace are accepted in each state. Comma,
// space, letters, Enter and star are refused in each state.
TEST_F(CashDrawerTest, TheAmountBoxTakesThePointOnlyInTheNewLeu) {
    for (const MoneyState& money : {kNewLeu, kOldLeu}) {
        ctx.money = money;
        for (char c : std::string("+-0123456789\b")) EXPECT_TRUE(screen.SExistKeyPress(c)) << c;
        for (char c : std::string(", a\r*")) EXPECT_FALSE(screen.SExistKeyPress(c)) << c;
        // The point is the only key that depends on the state. It is accepted only when LeuGreu is
        // non-zero, which holds for kNewLeu alone.
        EXPECT_EQ(screen.SExistKeyPress('.'), money.LeuGreu != 0);
    }
}

// The amount is multiplied by FactorLeu and sent with its sign. For example, "+12.50" times 10000
// gives "+125000", and "+.5" gives "+5000". "+429496.7295" gives 4294967295, the largest unsigned
// 32-bit value, so it is the last amount that still fits. Blanks around the text are trimmed. An
// empty or blank entry still calls InOutSume, but with an empty payload.
TEST_F(CashDrawerTest, TheSignedAmountGoesInThePrintersUnit) {
    const struct {
        MoneyState money;
        std::string typed;
        std::string payload;
    } cases[] = {
        {kNewLeu, "+12.50", "+125000"},
        {kNewLeu, "  -3  ", "-30000"},
        {kNewLeu, "+429496.7295", "+4294967295"},
        {kNewLeu, "+.5", "+5000"},
        {kOldLeu, "+1250", "+1250"},
        {kOldLeu, "-4294967295", "-4294967295"},
        {kNewLeu, "", ""},  // only the totals
        {kNewLeu, "   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Clearing the recorded calls makes each case count only its own InOutSume call.
        kordal.calls.clear();
        ctx.money = c.money;
        form.SExist = c.typed;
        screen.ExecutaButClick();
        const auto sent = kordal.callsTo("InOutSume");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].texts, std::vector<std::string>{c.payload});
        EXPECT_EQ(sent[0].port, kComPort);
        // Code 42 is left in ctx.command after every sent amount, including the empty one.
        EXPECT_EQ(ctx.command.CodComanda, 42);
    }
    // No case shows a box, so an empty entry is never treated as an amount with its sign missing.
    EXPECT_TRUE(ui.boxes.empty());
}

// "12.50" has no sign and " 5+" has its sign at the end, so both get the sign box. "+429496.7296"
// is one unit past the limit. The twenty-digit negative gets the limit box rather than a type
// failure, so the limit is checked on the size of the amount whatever its sign. The limit is shown
// in the operator's unit for each state.
TEST_F(CashDrawerTest, AnAmountWithoutSignOrOverTheLimitIsNotSent) {
    const std::string sign =
        "In fata sumei introduse folositi '+' pentru introducere sau '-' pentru scoatere bani "
        "din casa";
    const struct {
        MoneyState money;
        std::string typed;
        Box box;
    } cases[] = {
        {kNewLeu, "12.50", {sign, "VELTAR 2000", Icon::Information}},
        {kNewLeu, " 5+", {sign, "VELTAR 2000", Icon::Information}},
        {kNewLeu, "+429496.7296", {"Suma nu poate depasi 429496.7295 !", "VELTAR2000", Icon::None}},
        {kNewLeu, "-99999999999999999999",
         {"Suma nu poate depasi 429496.7295 !", "VELTAR2000", Icon::None}},
        {kOldLeu, "+4294967296", {"Suma nu poate depasi 4294967295 !", "VELTAR2000", Icon::None}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ui.boxes.clear();
        ctx.money = c.money;
        form.SExist = c.typed;
        screen.ExecutaButClick();
        EXPECT_EQ(Boxes(), std::vector<Box>{c.box});
    }
    // Neither check lets the amount reach the library.
    EXPECT_TRUE(kordal.calls.empty());
}

// These entries fail as a type mismatch rather than a sign or limit box: a sign with nothing after
// it, a second sign, two points, an inner space or a comma. Each failure logs "19.001" with 13.
TEST_F(CashDrawerTest, ASignWithoutAPlainNumberAfterItIsAFailureNotAnAmount) {
    for (const std::string typed : {"+", "-", "+-5", "++5", "+1.2.3", "+5 0", "+12,50"}) {
        SCOPED_TRACE(typed);
        ui.boxes.clear();
        // Erasing the log file for each case leaves Log() with only that case's entry.
        files.files.erase(kLogFile);
        form.SExist = typed;
        screen.ExecutaButClick();
        EXPECT_EQ(Boxes(), (std::vector<Box>{{"Type mismatch", "VELTAR2000", Icon::None}}));
        EXPECT_EQ(Log(), (std::vector<LogEntry>{{"19.001", 13}}));
    }
    EXPECT_TRUE(kordal.calls.empty());
}

// The reply starts with "D" and one skipped character, then three numbers split at commas. In the
// new leu each number is divided by 10000: 1250000 gives 125, 40 gives 0.004 and 10 gives 0.001.
// Trailing blanks after the last number are accepted. In the old leu the numbers are shown
// unchanged.
TEST_F(CashDrawerTest, TheTotalsAreShownInTheOperatorsUnitAndTheDrawerOpens) {
    const struct {
        MoneyState money;
        std::string reply;
        std::string inDrawer, putIn, takenOut;
    } cases[] = {
        {kNewLeu, "D,1250000,500000,0", "125", "50", "0"},
        {kNewLeu, "D,1234567,40,10   ", "123.4567", "0.004", "0.001"},
        {kOldLeu, "D,1234567,40,10", "1234567", "40", "10"},
        // The character after "D" is not read.
        {kOldLeu, "Dx120,40,10", "120", "40", "10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        kordal.calls.clear();
        ctx.money = c.money;
        // An empty amount asks only for the totals, and the drawer total then replaces the empty
        // text.
        form.SExist = "";
        kordal.queueReply("InOutSume", Accepted(c.reply));
        screen.ExecutaButClick();
        EXPECT_EQ(form.SExist, c.inDrawer);
        EXPECT_EQ(form.SIntr, c.putIn);
        EXPECT_EQ(form.SIes, c.takenOut);
        // Code 37 follows 42 only in the cases where the drawer opens.
        EXPECT_EQ(kordal.commands(), (std::vector<int32_t>{42, 37}));
    }
    EXPECT_TRUE(ui.boxes.empty());
}

// Only a missing reply or the refused status keeps the drawer shut. The typed "+5" stays in the
// box unless totals were read. In the conditional case, 70000 divided by 10000 shows "7", next to
// the mode box.
TEST_F(CashDrawerTest, TheDrawerOpensUnlessThePrinterIsSilentOrRefused) {
    const struct {
        const char* name;
        KordalReply reply;
        std::vector<Box> boxes;
        bool opens;
        std::string shown;
    } cases[] = {
        {"no reply",
         Failed(library_result::kNoReply),
         {{"Lipsa comunicatie cu imprimanta.", "Tratare Erori POS", Icon::Error}},
         false,
         "+5"},
        {"refused",
         Accepted("D,1,2,3", Status({{4, 0x08}})),
         {{"Verificati imprimanta !", "NORVADE 2000", Icon::Information}},
         false,
         "+5"},
        {"accepted with a condition",
         Accepted("D,70000,50000,0", Status({{4, 0x04}})),
         {{"Executarea comenzii nu e permisa in regimul fiscal curent!", "Rutina Verificare",
           Icon::Information}},
         true,
         "7"},
        {"no totals in the reply", Accepted("OK"), {}, true, "+5"},
        // A damaged reply or an amount the library refused: no message of
        // this screen, and the drawer opens all the same.
        {"damaged reply", Failed(library_result::kChecksum), {}, true, "+5"},
        {"amount refused", Failed(library_result::kArgTooLong), {}, true, "+5"},
    };
    // Every case uses the new leu factor of 10000.
    ctx.money = kNewLeu;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kordal.calls.clear();
        ui.boxes.clear();
        form.SExist = "+5";
        kordal.queueReply("InOutSume", c.reply);
        screen.ExecutaButClick();
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(kordal.commands(), c.opens ? (std::vector<int32_t>{42, 37})
                                             : std::vector<int32_t>{42});
        EXPECT_EQ(form.SExist, c.shown);
    }
}

// "D,1250000" has only one comma, so the split fails as an invalid call, logged as "19.001" with
// 5. Code 37 is not sent, and SIntr keeps "1", so no field is partly filled.
TEST_F(CashDrawerTest, AReplyWithoutBothCommasIsAFailureAndTheDrawerStaysShut) {
    form.SExist = "";
    form.SIntr = "1";
    kordal.queueReply("InOutSume", Accepted("D,1250000"));
    screen.ExecutaButClick();
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"Invalid procedure call or argument", "VELTAR2000",
                                          Icon::None}}));
    EXPECT_EQ(Log(), (std::vector<LogEntry>{{"19.001", 5}}));
    EXPECT_EQ(kordal.commands(), std::vector<int32_t>{42});
    EXPECT_EQ(form.SIntr, "1");
}

// Load clears all three fields. Exit leaves VerificareLaActivare as it found it. It closes this
// window before showing the main one and sends nothing to the printer.
TEST_F(CashDrawerTest, LoadEmptiesTheBoxesAndExitGoesBackWithoutTheChecks) {
    form = CashDrawerForm{"+1", "2", "3"};
    screen.Load();
    EXPECT_EQ(form.SExist + form.SIntr + form.SIes, "");

    ctx.VerificareLaActivare = false;
    screen.ExitButClick();
    EXPECT_FALSE(ctx.VerificareLaActivare);
    EXPECT_EQ(WindowJournal(), (std::vector<std::string>{Closed(Window::CashDrawer),
                                                         Shown(Window::Main)}));
    EXPECT_TRUE(kordal.calls.empty());
}

}  // namespace
}  // namespace veltar
