// The main window: its load by cause, GENERALE.TXT, activation, the tray,
// the buttons, the manual reports with their paper loops, and the way out.
#include "shell/main_window.h"
#include "core/file_names.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>

#include "exchange/sale_record.h"
#include "exchange/tick.h"
#include "core/settings.h"
#include "shell/trading_wait.h"
#include "windows_test.h"

namespace veltar {
namespace {

using testing::Accepted;
using testing::Box;
using testing::Bytes;
using testing::Failed;
using testing::FailingWindowServices;
using testing::KordalReply;
using testing::LogEntry;
using testing::FailingWindowsTest;
using testing::WindowsTest;
using testing::ScriptedWindowServices;
using testing::Status;
using testing::TestDoubles;

using Operation = FailingWindowServices::Operation;
using WindowEvent = ScriptedWindowServices::WindowEvent;

// The box and ERR.TXT text used both when a numbered port fails to open and when the search finds
// no port.
const std::string kPortFailure = "Porturile seriale nu au fost initializate. Eroare IRECUPERABILA";
const std::string kLibraryMissingText =
    "libkordal.so: cannot open shared object file: No such file or directory";
// The ERR.TXT form of the 24-hour message. The box form, kDayOverBox, adds a second line asking
// for the day-end report.
const std::string kDayOverFile = "Au trecut 24 de ore de la primul bon fiscal. ";
const std::string kDayOverBox =
    "Au trecut 24 de ore de la primul bon fiscal. \r\nTrebuie executat Inchidere Zi (Raport Z)!";
const std::string kNoTrayLog =
    "Desktopul nu are zona de notificare: fereastra COMENZI ramane afisata, altfel nu ar mai "
    "putea fi deschisa.";
const std::string kPaperRunningOut =
    "S E   T E R M I N A   H A R T I A  L A  I M P R I M A N T A  !!\r\n\r\n"
    "P U N E T I  H A R T I E  S I  A P A S A T I   OK !";
// The three paper-out texts differ only in their leading spaces: one for Rapx, two for Rapz, none
// after the Z report. Boxes are compared on exact text, so these spaces matter.
const std::string kRapxPaperOut = " Lipsa hartie la imprimanta! Puneti hartie si apasati OK !";
const std::string kRapzPaperOut = "  Lipsa hartie la imprimanta! Puneti hartie si apasati OK !";
const std::string kPaperOutAfterZ = "Lipsa hartie la imprimanta! Puneti hartie si apasati OK !";
const std::string kMemoryFull = "Memorie fiscala plina! Trebuie schimbata memoria fiscala. ";
const std::string kDayEndQuestion = "Ati terminat vanzarile pe ziua curenta?";
const std::string kExitQuestion = "Doriti sa iesiti din program? ";

const char* const kVeltar = kTitleVeltarSpaced;
const char* const kRutina = kTitleRutinaVerificare;

// Builds an accepted reply whose status bytes are set at the given indexes. For example, {{3,
// 0x40}} sets byte 3 to 0x40 and leaves the rest clear.
KordalReply StatusReply(std::initializer_list<std::pair<int, uint8_t>> bytes) {
    return Accepted("", Status(bytes));
}

// ---------------------------------------------------------------- the load

struct LoadCase {
    const char* name;
    std::function<void(TestDoubles&)> arrange;
    std::vector<Box> boxes;
    // The existing comment covers this field.
    std::string errorFile;  // empty: ERR.TXT not written
    // The order in which the polling timer was switched off (false) and on (true). For example,
    // {false, true} means it was stopped for the load and then started once the checks passed.
    std::vector<bool> timerSwitches;
    // Whether the program was ended.
    bool ended;
    int32_t port;  // ComPort and PorturiImprimanta[0] afterwards
    // Whether the main window was shown. In the cases listed here, only the no-tray-host case
    // shows it.
    bool windowShown = false;
};
// Lets gtest print a case by its name in failure messages.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class LoadByCause : public testing::WindowsTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadByCause, EndsAsItsCauseSays) {
    const LoadCase& c = GetParam();
    c.arrange(*this);
    // A snapshot of the configuration file, taken so the test can prove that a port found by the
    // search is never written back.
    const std::string confBefore = files.content(kConfFile);

    ComenziLoad(ctx);

    EXPECT_EQ(Boxes(), c.boxes);
    // ERR.TXT gets the expected text followed by CRLF, or stays empty when no error is expected.
    EXPECT_EQ(files.content(kErrorFile), c.errorFile.empty() ? "" : c.errorFile + "\r\n");
    EXPECT_EQ(ui.timerSwitches, c.timerSwitches);
    EXPECT_EQ(Ended(), c.ended);
    // A load that does not end the program must neither quit nor close the port.
    if (!c.ended) {
        EXPECT_EQ(ui.quitCalls, 0);
        EXPECT_TRUE(kordal.callsTo("InchidePort").empty());
    }
    EXPECT_EQ(ctx.settings.ComPort, c.port);
    // PorturiImprimanta[0] is checked only for a real port. The search failure (-1) and the
    // missing library during the search (0) leave nothing to compare.
    if (c.port > 0) {
        EXPECT_EQ(ctx.command.PorturiImprimanta[0], c.port);
    }
    const bool shown = std::find(ui.windowEvents.begin(), ui.windowEvents.end(),
                                 WindowEvent{WindowEvent::Kind::Show, Window::Main}) !=
                       ui.windowEvents.end();
    EXPECT_EQ(shown, c.windowShown);
    // The port found by the search is for this run only.
    EXPECT_EQ(files.content(kConfFile), confBefore);
    EXPECT_TRUE(ctx.windows.mainWindowLoaded);
}

// Builds an arrange step that sets the port first, then runs the optional extra step. Cases can
// then combine a port with further setup.
auto WithPort(int32_t port, std::function<void(TestDoubles&)> more = {}) {
    return [port, more](TestDoubles& t) {
        t.ctx.settings.ComPort = port;
        if (more) more(t);
    };
}
// Like WithPort, but sets TipInterfata to 1, the unattended mode these cases use.
auto Unattended(std::function<void(TestDoubles&)> more = {}) {
    return [more](TestDoubles& t) {
        t.ctx.settings.TipInterfata = 1;
        if (more) more(t);
    };
}
// A status reply with byte 6 set to 0x01. The prechecks answer it with the 24-hour box, as the
// PrechecksStopTrading case shows.
void DayOver(TestDoubles& t) {
    t.kordal.replyToCommand(command_code::kPrinterStatus, StatusReply({{6, 0x01}}));
}
void LibraryMissing(TestDoubles& t) { t.kordal.setLibraryMissing(true); }

const Box kPortFailureBox{kPortFailure, "Tratare Erori POS", Icon::Error};
const Box kLibraryMissingBox{kLibraryMissingText, kProgramTitle, Icon::None};
const Box kDayOverShown{kDayOverBox, kProgramTitle, Icon::None};

INSTANTIATE_TEST_SUITE_P(
    Windows, LoadByCause,
    ::testing::Values(
        LoadCase{"PortOpensAndTradingStarts", WithPort(3), {}, "", {false, true}, false, 3},
        LoadCase{"PortBusy",
                 WithPort(3,
                          [](TestDoubles& t) {
                              // Only the first attempt to open the numbered port is answered with
                              // failure -5.
                              t.kordal.queueReply("InitializeazaSerialaNr", Failed(-5));
                          }),
                 {kPortFailureBox}, kPortFailure, {false}, true, 3},
        LoadCase{"SearchFindsTheSecondPort",
                 WithPort(0, [](TestDoubles& t) { t.kordal.foundPort = 2; }),
                 {}, "", {false, true}, false, 2},
        LoadCase{"SearchFindsNoPort",
                 WithPort(0, [](TestDoubles& t) { t.kordal.foundPort = -1; }),
                 {kPortFailureBox}, kPortFailure, {false}, true, -1},
        LoadCase{"LibraryMissingForANumberedPort", WithPort(3, LibraryMissing),
                 {kLibraryMissingBox}, "", {false}, true, 3},
        LoadCase{"LibraryMissingForTheSearch", WithPort(0, LibraryMissing),
                 {kLibraryMissingBox}, "", {false}, true, 0},
        LoadCase{"PrechecksStopTrading", WithPort(3, DayOver), {kDayOverShown}, kDayOverFile,
                 {false, false}, false, 3},
        LoadCase{"UnattendedEndsAfterOneTick", Unattended(), {}, "", {false, true}, true, 3},
        // Unattended, nobody would start the program again: it waits, and
        // once the day is closed at the printer the checks pass, one tick
        // runs and the program ends.
        LoadCase{"UnattendedWaitsUntilTradingMayStart",
                 Unattended([](TestDoubles& t) {
                     DayOver(t);
                     // While the day-over box is open, the printer starts answering status queries
                     // as accepted. The waiting loop's next check therefore passes, one tick runs
                     // and the program ends.
                     t.ui.whileOpen = [&t] {
                         t.kordal.replyToCommand(command_code::kPrinterStatus, Accepted());
                     };
                 }),
                 {kDayOverShown}, std::string(kDayOverFile) + kTradingWaitsText,
                 {false, false, true}, true, 3},
        LoadCase{"NoTrayHostShowsTheWindow",
                 [](TestDoubles& t) { t.ui.trayHostPresent = false; }, {}, "", {false, true},
                 false, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The log entry is the load's code "3.004" joined to the library's text, with the number 48.
TEST_F(WindowsTest, LoadLogsALibraryMissingWithItsCodeAndNumber) {
    kordal.setLibraryMissing(true);
    ComenziLoad(ctx);
    EXPECT_EQ(Log(), (std::vector<LogEntry>{{"3.004" + kLibraryMissingText, 48}}));
}

TEST_F(WindowsTest, LoadPreparesTheWindowAndTheSharedValues) {
    ctx.money.NrZecimale = 0;
    ctx.VerificareLaActivare = true;
    ctx.exchange.CantitateMaxima = 7;
    // A failed status query stops the checks early. Every value asserted below therefore comes
    // from the load itself, not from the checks.
    kordal.replyToCommand(command_code::kPrinterStatus, Failed(10));  // stop before the checks change money

    ComenziLoad(ctx);

    // The load overwrites the values set above: 0 decimals becomes 2, and a maximum quantity of 7
    // becomes 20000.
    EXPECT_EQ(ctx.money.LeuGreu, 1);
    EXPECT_EQ(ctx.money.NrZecimale, 2);
    EXPECT_EQ(ctx.money.FactorLeu, Amount::fromInt(10000));
    EXPECT_EQ(ctx.exchange.CantitateMaxima, 20000);
    // The flag is cleared, so the activation that follows the load does not repeat the checks.
    EXPECT_FALSE(ctx.VerificareLaActivare);
    EXPECT_TRUE(ui.trayIconShown);
    EXPECT_EQ(ui.trayTip, "VELTAR 2000 ver. TEXT");
    EXPECT_TRUE(ctx.windows.trayIcon);
    EXPECT_EQ(ui.enabled.at("1:ServicePOS"), true);
    EXPECT_EQ(Journal("tray:add").size(), 1u);
    EXPECT_EQ(Journal("tray:remove").size(), 0u);
    // Stopped while the checks run, then stopped by them (no answer): the
    // icon says so, its tip's first line unchanged, the reason on the second.
    ASSERT_EQ(ui.trayStates.size(), 2u);
    EXPECT_EQ(ui.trayStates[0].second,
              "VELTAR 2000 ver. TEXT\nTranzactii oprite: VELTAR2000 porneste: verificarea "
              "imprimantei este in curs.");
    EXPECT_EQ(ui.trayStates[1].first, TrayState::Stopped);
    // The tip's second line is the ERR.TXT text without its final CRLF; the substr drops those two
    // characters.
    EXPECT_EQ(ui.trayStates[1].second,
              "VELTAR 2000 ver. TEXT\nTranzactii oprite: " + files.content(kErrorFile).substr(
                  0, files.content(kErrorFile).size() - 2));
    // Polling stays off until the checks decide.
    EXPECT_EQ(ui.timerSwitches, (std::vector<bool>{false}));
}

TEST_F(WindowsTest, UnattendedLoadAddsNoTrayIcon) {
    // With TipInterfata 2 no tray icon is added, so the tray journal stays empty.
    ctx.settings.TipInterfata = 2;
    ComenziLoad(ctx);
    EXPECT_TRUE(Journal("tray:").empty());
    EXPECT_FALSE(ctx.windows.trayIcon);
}

TEST_F(WindowsTest, NoTrayHostLogsWhyTheWindowIsShown) {
    ui.trayHostPresent = false;
    ComenziLoad(ctx);
    // With no tray host the window stays shown, and one log line explains why.
    EXPECT_EQ(Log(), (std::vector<LogEntry>{{kNoTrayLog, 0}}));
    EXPECT_FALSE(ctx.windows.trayIcon);
}

TEST_F(WindowsTest, WithoutADisplayNoWindowIsKeptAndNothingIsLoggedAboutIt) {
    // A bridge running without a display (a till with no screen, a service)
    // has no tray host either: there is no window to keep within reach.
    ctx.windows.display = false;
    ui.trayHostPresent = false;
    ComenziLoad(ctx);
    EXPECT_EQ(Log(), (std::vector<LogEntry>{}));
    EXPECT_TRUE(Journal("show:").empty());
}

TEST_F(WindowsTest, LoadRunsOncePerProgramAlsoWhenAskedAgainFromItsOwnBox) {
    kordal.queueReply("InitializeazaSerialaNr", Failed(-5));
    ui.whileOpen = [&] { ComenziLoad(ctx); };
    ComenziLoad(ctx);
    ComenziLoad(ctx);
    EXPECT_EQ(kordal.callsTo("InitializeazaSerialaNr").size(), 1u);
    EXPECT_EQ(ui.boxes.size(), 1u);
}

// A failure of a window service during the load: where it falls and what it
// is decide between a box, no box, ending the program and only ending the load.
struct LoadFailureCase {
    const char* name;
    // The window operation that fails; failures sets how many times it fails, with -1 and 1 used
    // by the cases below.
    Operation failOn;
    int failures;
    RuntimeError failure;
    // The port setting: 3 is a numbered port, 0 starts the search.
    int32_t comPort;
    int32_t tipInterfata;
    std::vector<Box> boxes;
    bool ended;
    bool portOpened;
};
void PrintTo(const LoadFailureCase& c, std::ostream* out) { *out << c.name; }

class LoadFailure : public testing::FailingWindowsTest,
                    public ::testing::WithParamInterface<LoadFailureCase> {};

// The three kinds of failure the cases compare: an ordinary runtime error, the missing library and
// a window-component failure.
const RuntimeError kOther{7, "Out of memory"};
const RuntimeError kLibrary{error_number::kLibraryMissing, "libkordal.so: not found"};
const RuntimeError kComponent{kWindowComponentFailure, "Unspecified error"};
const Box kDriverBox{"Eroare driver low level; reporniti programul!", kTitleVeltarSpaced,
                     Icon::Information};

TEST_P(LoadFailure, TakesThePathOfItsStepAndKind) {
    const LoadFailureCase& c = GetParam();
    failing.failOn = c.failOn;
    failing.failures = c.failures;
    failing.failure = c.failure;
    failingCtx.settings.ComPort = c.comPort;
    failingCtx.settings.TipInterfata = c.tipInterfata;

    ComenziLoad(failingCtx);

    EXPECT_EQ(FailingBoxes(), c.boxes);
    // The first log entry carries the load's code "3.004", the failure's description and its
    // number, whatever the step or kind.
    EXPECT_EQ(Log().at(0), (LogEntry{"3.004" + c.failure.description(), c.failure.number()}));
    EXPECT_EQ(failing.quitCalls > 0, c.ended);
    EXPECT_EQ(failingCtx.exchange.programEnded, c.ended);
    // The port counts as opened if either the numbered open or the search was called.
    EXPECT_EQ(!kordal.callsTo("InitializeazaSerialaNr").empty() ||
                  !kordal.callsTo("InitializeazaSeriala").empty(),
              c.portOpened);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LoadFailure,
    ::testing::Values(
        // Step 4 enables ServicePOS.
        LoadFailureCase{"BeforeThePortLibraryMissing", Operation::Enable, -1, kLibrary, 3, 0,
                        {kDriverBox}, true, false},
        LoadFailureCase{"BeforeThePortWindowComponent", Operation::Enable, -1, kComponent, 3, 0,
                        {}, true, false},
        LoadFailureCase{"BeforeThePortOtherEndsOnlyTheLoad", Operation::Enable, -1, kOther, 3,
                        0, {{"Out of memory", kProgramTitle, Icon::None}}, false, false},
        // Unattended, a copy whose load stopped could never be ended by anyone.
        LoadFailureCase{"BeforeThePortOtherUnattendedEndsTheProgram", Operation::Enable, -1,
                        kOther, 3, 1, {{"Out of memory", kProgramTitle, Icon::None}}, true,
                        false},
        // Step 9 closes the window of an unattended run: after a numbered
        // port every failure shows its box and ends; after the search a
        // window component's failure ends without one.
        LoadFailureCase{"AfterANumberedPortWindowComponent", Operation::Close, 1, kComponent, 3,
                        1, {{"Unspecified error", kProgramTitle, Icon::None}}, true, true},
        LoadFailureCase{"AfterTheSearchWindowComponent", Operation::Close, 1, kComponent, 0, 1,
                        {}, true, true},
        // Also when the failed close had already marked the program ended.
        LoadFailureCase{"AfterTheSearchOtherUnattendedEndsTheProgram", Operation::Close, 1,
                        kOther, 0, 1, {{"Out of memory", kProgramTitle, Icon::None}}, true,
                        true},
        LoadFailureCase{"AfterTheSearchLibraryMissing", Operation::Close, 1, kLibrary, 0, 1,
                        {kDriverBox}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- GENERALE.TXT

TEST_F(WindowsTest, HeaderAndFooterLinesComeFromGeneraleTxtUnderItsExactName) {
    // Each header or footer entry is exactly 40 characters. Shorter lines are padded with spaces
    // and longer ones are cut.
    const std::string blank(40, ' ');
    const std::string longLine(45, 'X');
    const struct {
        const char* name;
        std::map<std::string, std::string> files;
        std::array<std::string, 5> lines;
    } cases[] = {
        {"absent", {}, {blank, blank, blank, blank, blank}},
        {"lower case", {{"generale.txt", "A\r\nB\r\nC\r\nD\r\nE\r\n"}},
         {blank, blank, blank, blank, blank}},
        {"mixed case", {{"Generale.txt", "A\r\nB\r\nC\r\nD\r\nE\r\n"}},
         {blank, blank, blank, blank, blank}},
        {"five lines",
         {{"GENERALE.TXT", "MAGAZIN\r\nSTR. LUNGA 1\r\nCUI RO1\r\nVA MULTUMIM\r\nLA REVEDERE\r\n"}},
         {"MAGAZIN" + std::string(33, ' '), "STR. LUNGA 1" + std::string(28, ' '), "CUI RO1" + std::string(33, ' '),
          "VA MULTUMIM" + std::string(29, ' '), "LA REVEDERE" + std::string(29, ' ')}},
        // Entries without a line of their own are blank, never left over.
        {"three lines", {{"GENERALE.TXT", "UNU\r\nDOI\r\nTREI"}},
         {"UNU" + std::string(37, ' '), "DOI" + std::string(37, ' '),
          "TREI" + std::string(36, ' '), blank, blank}},
        {"long lines and more than five",
         {{"GENERALE.TXT", longLine + "\r\n2\r\n3\r\n4\r\n5\r\nSASE\r\n"}},
         {std::string(40, 'X'), "2" + std::string(39, ' '), "3" + std::string(39, ' '),
          "4" + std::string(39, ' '), "5" + std::string(39, ' ')}},
    };
    // Each case uses fresh doubles, because the once-per-program load guard would otherwise skip
    // every load after the first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDoubles t;
        testing::PrinterLetsTradingStart(t);
        // The entries are preset to "OLD" so the test proves that each one is overwritten. The
        // entries use indexes 1 to 5.
        for (std::size_t k = 1; k <= 5; ++k) t.ctx.LiniiHeaderFooter[k] = "OLD";
        for (const auto& [name, content] : c.files) t.files.files[name] = content;
        ComenziLoad(t.ctx);
        // Worked example: "MAGAZIN" is 7 characters plus 33 spaces, giving 40. The 45-character X
        // line is cut to 40, and a sixth line is ignored.
        for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(t.ctx.LiniiHeaderFooter[k + 1], c.lines[k]);
    }
}

TEST_F(WindowsTest, UnreadableGeneraleTxtIsPassedOverWithBlankLines) {
    Put(kHeaderFooterFile, "MAGAZIN\r\n");
    // The file exists but reading it fails with EIO. The load treats it like an absent file: no
    // box, blank lines, and polling starts as usual.
    files.failOn(testing::FileOperation::Read, kHeaderFooterFile, EIO);
    ComenziLoad(ctx);
    for (std::size_t k = 1; k <= 5; ++k) EXPECT_EQ(ctx.LiniiHeaderFooter[k], std::string(40, ' '));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ui.timerSwitches, (std::vector<bool>{false, true}));
}

// ---------------------------------------------------------------- activation

TEST_F(WindowsTest, ActivationRunsTheChecksOnlyWhenAskedAndEveryTime) {
    // Without the flag, activation sends no command at all.
    ComenziActivate(ctx);
    EXPECT_TRUE(kordal.commands().empty());

    // With the flag, the checks run on every activation, and they leave the flag set.
    ctx.VerificareLaActivare = true;
    ComenziActivate(ctx);
    ComenziActivate(ctx);
    const auto commands = kordal.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), command_code::kPrinterStatus), 2);
    EXPECT_TRUE(ctx.VerificareLaActivare);
    EXPECT_TRUE(ui.timerOn);
}

TEST_F(WindowsTest, ActivationDuringAPollingTickWaitsForTheTickToEnd) {
    // A box of the tick closes and the window becomes active again while
    // the tick still runs: the checks must not come in between.
    ctx.VerificareLaActivare = true;
    // The drawer request makes the tick send the open-drawer command. Its failure opens a box, and
    // inside that box the window is activated.
    Put(request_file::kDrawer, "");
    kordal.replyToCommand(command_code::kOpenDrawer, Failed(10));
    std::vector<int32_t> commandsDuringTheBox;
    ui.whileOpen = [&] {
        ComenziActivate(ctx);
        commandsDuringTheBox = kordal.commands();
    };
    PollingTick(ctx);
    ASSERT_FALSE(ui.boxes.empty());
    // While the box is open, only the drawer command has been sent. The activation's checks did
    // not run inside the tick.
    EXPECT_EQ(commandsDuringTheBox, (std::vector<int32_t>{command_code::kOpenDrawer}));

    ui.whileOpen = nullptr;
    ComenziActivate(ctx);
    // After the tick, the next command after the drawer's is the status query of the checks.
    EXPECT_EQ(kordal.commands().at(1), command_code::kPrinterStatus);
}

TEST_F(WindowsTest, ActivationFromABoxOfTheActivationsOwnChecksDoesNotNestThem) {
    // The checks' own box closes and the window becomes active again while
    // they still run: they go on once, not a second time inside themselves.
    ctx.VerificareLaActivare = true;
    // The status query fails, so the checks show a box, and the activation repeats while that box
    // is open.
    kordal.replyToCommand(command_code::kPrinterStatus, Failed(10));
    int activationsDuringBoxes = 0;
    ui.whileOpen = [&] {
        ++activationsDuringBoxes;
        ComenziActivate(ctx);
    };
    ComenziActivate(ctx);
    ASSERT_GT(activationsDuringBoxes, 0);
    const auto commands = kordal.commands();
    // A single status query shows the nested activations did not start the checks again.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), command_code::kPrinterStatus), 1);

    ui.whileOpen = nullptr;
    ComenziActivate(ctx);
    const auto again = kordal.commands();
    // Once the first run has finished, a new activation runs the checks again.
    EXPECT_EQ(std::count(again.begin(), again.end(), command_code::kPrinterStatus), 2);
}

TEST_F(WindowsTest, ActivationAfterTheProgramEndedDoesNothing) {
    ctx.VerificareLaActivare = true;
    // Once the program has ended, activation sends nothing, even with the flag set.
    ctx.exchange.programEnded = true;
    ComenziActivate(ctx);
    EXPECT_TRUE(kordal.commands().empty());
}

// ---------------------------------------------------------------- the tray

TEST_F(WindowsTest, TrayNotificationsOpenTheMenuOrShowTheWindow) {
    // Only 0x204 opens the tray menu and only 0x203 shows the window; the other codes leave the
    // journal empty.
    const struct {
        int code;
        std::vector<std::string> journal;
    } cases[] = {
        {0x204, {"tray:menu"}},
        {0x203, {"caption:1:Double Click", "show:1"}},
        {0x200, {}},
        {0x201, {}},
        {0x205, {}},
    };
    for (const auto& c : cases) {
        ui.journal.clear();
        ComenziTrayNotification(ctx, c.code);
        EXPECT_EQ(ui.journal, c.journal) << c.code;
    }
}

TEST_F(WindowsTest, BackgroundPressHidesTheWindowOnlyWhenTheTrayLeadsBack) {
    // Without a tray icon, a background press does nothing, since a hidden window could not be
    // brought back.
    ComenziBackgroundPress(ctx);
    EXPECT_TRUE(ui.journal.empty());
    ctx.windows.trayIcon = true;
    ComenziBackgroundPress(ctx);
    EXPECT_EQ(ui.journal, (std::vector<std::string>{"hide:1"}));
}

TEST_F(WindowsTest, MenuShowShowsAndUnloadRemovesTheTrayIcon) {
    ctx.windows.trayIcon = true;
    MeniuShow(ctx);
    ComenziUnload(ctx);
    // The icon is removed on unload and the flag is cleared.
    EXPECT_EQ(ui.journal, (std::vector<std::string>{"show:1", "tray:remove"}));
    EXPECT_FALSE(ctx.windows.trayIcon);
}

TEST_F(FailingWindowsTest, TrayAndMenuFailuresAreIgnored) {
    // Failures in showing the window or the exit box from the tray or menu are neither logged nor
    // allowed to end the program.
    failing.failOn = Operation::Show;
    ComenziTrayNotification(failingCtx, 0x203);
    MeniuShow(failingCtx);
    failing.failOn = Operation::Box;
    MeniuExit(failingCtx);
    EXPECT_FALSE(files.exists(kLogFile));
    EXPECT_EQ(failing.quitCalls, 0);
}

// ---------------------------------------------------------------- buttons

TEST_F(WindowsTest, ButtonsOpenTheirScreens) {
    const struct {
        const char* name;
        std::function<void(Context&)> click;
        std::vector<std::string> journal;
    } cases[] = {
        {"AboutB", AboutBClick, {"show:2"}},
        {"RapoarteMF", RapoarteMFClick, {"show:6", "hide:1"}},
        {"ServicePOS", ServicePOSClick, {"timer:off", "show:3", "hide:1"}},
        {"SumeSertarBut", SumeSertarButClick, {"show:7", "hide:1"}},
    };
    for (const auto& c : cases) {
        ui.journal.clear();
        c.click(ctx);
        EXPECT_EQ(ui.journal, c.journal) << c.name;
    }
    // Opening these screens makes no library call.
    EXPECT_TRUE(kordal.calls.empty());
}

TEST_F(FailingWindowsTest, ButtonFailuresShowTheirDescriptionAndLogTheirCode) {
    const struct {
        const char* name;
        std::function<void(Context&)> click;
        Operation failOn;
        std::string logText;
    } cases[] = {
        {"AboutB", AboutBClick, Operation::Show, "3.001Out of memory"},
        {"RapoarteMF", RapoarteMFClick, Operation::Show, "3.006Out of memory"},
        {"Rapx", RapxClick, Operation::Box, "3.007Out of memory"},
        {"Rapz", RapzClick, Operation::Box, "3.008Out of memory"},
        {"ServicePOS", ServicePOSClick, Operation::Show, "3.009Out of memory"},
        {"SumeSertarBut", SumeSertarButClick, Operation::Show, "3.010Out of memory"},
        // The exit button logs its code alone.
        {"ExitBut", ExitButClick, Operation::Box, "3.003"},
    };
    // Rapx meets a box in its paper loop.
    kordal.replyToCommand(command_code::kPrinterStatus, StatusReply({{3, 0x40}}));
    // Each case clears the log and boxes and fails its operation once. The log then holds exactly
    // one entry, with the click's own code and the failure number 7.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files.files.erase(kLogFile);
        failing.failOn = c.failOn;
        failing.failures = 1;
        failing.boxes.clear();
        c.click(failingCtx);
        EXPECT_EQ(Log(), (std::vector<LogEntry>{{c.logText, 7}}));
        EXPECT_EQ(FailingBoxes(), (std::vector<Box>{{"Out of memory", kProgramTitle, Icon::None}}));
    }
}

// ---------------------------------------------------------- manual reports

// What a manual report did: the exchanges, and the port calls around them.
std::vector<std::string> PrinterCalls(const testing::FakeKordal& kordal) {
    std::vector<std::string> calls;
    for (const testing::KordalCall& call : kordal.calls) {
        // A data exchange is recorded as its command number plus any payload, for example "33 F".
        // Other library calls are recorded by function name.
        if (call.function == "TrimiteTelegrama") {
            calls.push_back(std::to_string(call.command) +
                            (call.payload.empty() ? "" : " " + call.payload));
        } else {
            calls.push_back(call.function);
        }
    }
    return calls;
}

struct PaperCase {
    const char* name;
    std::function<void(Context&)> click;
    std::vector<KordalReply> statusReplies;  // the status queries, in order
    std::vector<Box> boxes;                  // after the day-end question, if any
    std::vector<std::string> calls;
};
void PrintTo(const PaperCase& c, std::ostream* out) { *out << c.name; }

class PaperLoop : public testing::WindowsTest, public ::testing::WithParamInterface<PaperCase> {};

TEST_P(PaperLoop, RepeatsUntilThePaperBitsAreClearThenSendsTheReport) {
    const PaperCase& c = GetParam();
    // The status replies are queued in order, one for each status query of the paper loop.
    for (const KordalReply& reply : c.statusReplies) kordal.queueReply("TrimiteTelegrama", reply);

    c.click(ctx);

    std::vector<Box> boxes = Boxes();
    // Rapz shows the day-end question first. It is removed here so the paper-loop cases compare
    // only the loop's own boxes.
    if (!boxes.empty() && boxes.front().text == kDayEndQuestion) boxes.erase(boxes.begin());
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(PrinterCalls(kordal), c.calls);
    // Each turn waits after the operator's OK, so a box answered at once
    // cannot make the loop spin.
    EXPECT_EQ(ui.waits, std::vector<int>(c.statusReplies.size() - 1, 1000));
}

const Box kRunningOutBox{kPaperRunningOut, kRutina, Icon::Information};
const Box kRapxPaperBox{kRapxPaperOut, kRutina, Icon::Information};
const Box kRapzPaperBox{kRapzPaperOut, kRutina, Icon::Information};
const KordalReply kClear = Accepted();
// Byte 3 with 0x08 set means the paper is running out.
const KordalReply kRunningOut = StatusReply({{3, 0x08}});
// As a printer reports paper out: S3 40h and 20h, with S1 20h.
const KordalReply kOut = StatusReply({{3, 0x60}, {1, 0x20}});

// Worked example: RapxPaperOutTwice gets two paper-out replies and then a clear one. That gives
// three "14" queries, two boxes and two waits of 1000, before the report is sent.
INSTANTIATE_TEST_SUITE_P(
    Windows, PaperLoop,
    ::testing::Values(
        PaperCase{"RapxPaperPresent", RapxClick, {kClear}, {},
                  {"14", "TimeOut60", "33 F", "TimeOut6"}},
        PaperCase{"RapxPaperRunningOut", RapxClick, {kRunningOut, kClear}, {kRunningOutBox},
                  {"14", "14", "TimeOut60", "33 F", "TimeOut6"}},
        PaperCase{"RapxPaperOutTwice", RapxClick, {kOut, kOut, kClear},
                  {kRapxPaperBox, kRapxPaperBox},
                  {"14", "14", "14", "TimeOut60", "33 F", "TimeOut6"}},
        // Running out wins when both bits are set.
        PaperCase{"RapzBothBitsThenOut", RapzClick,
                  {StatusReply({{3, 0x48}}), kOut, kClear}, {kRunningOutBox, kRapzPaperBox},
                  {"14", "14", "14", "TimeOut60", "33 G", "TimeOut6"}},
        // A status query that fails ends the loop; the report goes anyway.
        PaperCase{"RapxStatusQueryFails", RapxClick, {Failed(10)},
                  {{"Lipsa comunicatie cu imprimanta.", kVeltar, Icon::Error}},
                  {"14", "TimeOut60", "33 F", "TimeOut6"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DayEndCase {
    const char* name;
    Answer answer;
    KordalReply report;
    std::vector<Box> boxes;
    std::string errorFile;
    std::vector<bool> timerSwitches;
    std::vector<std::string> calls;
};
void PrintTo(const DayEndCase& c, std::ostream* out) { *out << c.name; }

class DayEnd : public testing::WindowsTest, public ::testing::WithParamInterface<DayEndCase> {};

TEST_P(DayEnd, HandlesTheReportsStatus) {
    const DayEndCase& c = GetParam();
    // The operator's answer to the day-end question, followed by the reply the report command
    // gets.
    ui.answerNext(c.answer);
    kordal.replyToCommand(command_code::kReport, c.report);

    RapzClick(ctx);

    // Every case begins with the day-end question as a Yes/No warning, and the case's own boxes
    // follow it.
    std::vector<Box> expected{{kDayEndQuestion, kVeltar, Icon::Warning}};
    expected.insert(expected.end(), c.boxes.begin(), c.boxes.end());
    EXPECT_EQ(Boxes(), expected);
    EXPECT_EQ(ui.boxes.front().buttons, Buttons::YesNo);
    EXPECT_EQ(files.content(kErrorFile), c.errorFile.empty() ? "" : c.errorFile + "\r\n");
    EXPECT_EQ(ui.timerSwitches, c.timerSwitches);
    EXPECT_EQ(PrinterCalls(kordal), c.calls);
}

// The day-end sequence on success: a status query, the timeout around the report command "33 G",
// and then the shorter timeout.
const std::vector<std::string> kDayEndCalls{"14", "TimeOut60", "33 G", "TimeOut6"};

INSTANTIATE_TEST_SUITE_P(
    Windows, DayEnd,
    ::testing::Values(
        DayEndCase{"AnsweredNoSendsNothing", Answer::No, Accepted(), {}, "", {}, {}},
        DayEndCase{"DoneStartsPolling", Answer::Yes, Accepted(), {}, "", {true}, kDayEndCalls},
        DayEndCase{"PaperOutAfterwardsIsToldOnce", Answer::Yes, StatusReply({{1, 0x20}}),
                   {{kPaperOutAfterZ, kVeltar, Icon::Information}}, "", {true}, kDayEndCalls},
        DayEndCase{"FiscalMemoryFullStopsPolling", Answer::Yes, StatusReply({{6, 0x40}}),
                   {{kMemoryFull, kVeltar, Icon::Information}}, kMemoryFull, {false},
                   kDayEndCalls},
        DayEndCase{"ReportNotAnsweredLeavesPollingAlone", Answer::Yes, Failed(10),
                   {{"Lipsa comunicatie cu imprimanta.", kVeltar, Icon::Error}}, "", {},
                   kDayEndCalls}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowsTest, DayEndReportSettlesAnInterruptedSaleFirst) {
    // A sale whose receipt was open when the program stopped; the printer
    // now has none open and has counted one more closed receipt.
    SaleRecord record;
    // The record of a sale stopped in its closing phase, with receipt 12, three receipts today and
    // Z number 40.
    record.request = RequestFingerprint("PAINE\t1\t3\tA\t\r\n");
    record.phase = SalePhase::Closing;
    record.receipt = 12;
    record.dayReceipts = 3;
    record.zNumber = 40;
    SaveSaleRecord(ctx, record);
    // The printer reports receipt 12 with nothing open, and its day counters report one more
    // receipt (4) for the same Z number, 40.
    kordal.replyToCommand(command_code::kTransactionState, Accepted("0,0,0,0,12,"));
    kordal.replyToCommand(command_code::kReadDayCounters, Accepted(Bytes({0, 4, 0, 40})));

    RapzClick(ctx);

    const std::vector<std::string> calls = PrinterCalls(kordal);
    // The two settling exchanges come after the first status query and before the report.
    EXPECT_EQ(calls, (std::vector<std::string>{"14", "2", "29", "TimeOut60", "33 G", "TimeOut6"}));
    const std::optional<SaleRecord> settled = LoadSaleRecord(ctx);
    ASSERT_TRUE(settled);
    // The stored record now says the sale was closed.
    EXPECT_EQ(settled->settled, SaleVerdict::Closed);
}

// ---------------------------------------------------------------- exit

TEST_F(WindowsTest, ExitEndsTheProgramOnlyWhenConfirmed) {
    const struct {
        const char* name;
        std::function<void(Context&)> exit;
        Answer answer;
        bool ended;
    } cases[] = {
        {"ExitBut yes", ExitButClick, Answer::Yes, true},
        {"ExitBut no", ExitButClick, Answer::No, false},
        {"Exit entry yes", MeniuExit, Answer::Yes, true},
        {"Exit entry no", MeniuExit, Answer::No, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDoubles t;
        // The port is 4 so the test can check that the port closed on exit is the configured one.
        t.ctx.settings.ComPort = 4;
        t.ui.answerNext(c.answer);
        c.exit(t.ctx);
        ASSERT_EQ(t.ui.boxes.size(), 1u);
        EXPECT_EQ(t.ui.boxes[0].text, kExitQuestion);
        EXPECT_EQ(t.ui.boxes[0].title, "VELTAR 2000");
        EXPECT_EQ(t.ui.boxes[0].icon, Icon::None);
        EXPECT_EQ(t.ui.boxes[0].buttons, Buttons::YesNo);
        const auto closes = t.kordal.callsTo("InchidePort");
        // Only a confirmed exit closes the port, quits and marks the program ended.
        EXPECT_EQ(closes.size(), c.ended ? 1u : 0u);
        if (c.ended) {
            EXPECT_EQ(closes[0].port, 4);
        }
        EXPECT_EQ(t.ui.quitCalls, c.ended ? 1 : 0);
        EXPECT_EQ(t.ctx.exchange.programEnded, c.ended);
    }
}

TEST_F(WindowsTest, TimerEventRunsAPollingTick) {
    // The timer event runs a tick, and the only timer switch recorded is one switch on.
    ComenziTimer(ctx);
    EXPECT_EQ(ui.timerSwitches, (std::vector<bool>{true}));
}

}  // namespace
}  // namespace veltar
