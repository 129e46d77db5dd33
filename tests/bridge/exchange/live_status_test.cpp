// STARE.TXT and the bridge's work between requests: trading and its reason,
// the idle status query and its guard, the day's first receipt and the
// warnings before the 24-hour block, the scheduled day-end report.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command/codes.h"
#include "exchange/day_record.h"
#include "exchange/idle_duties.h"
#include "exchange/live_status.h"
#include "exchange/prechecks.h"
#include "exchange/sale_record.h"
#include "exchange/tick.h"
#include "exchange_test.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/settings.h"
#include "shell/main_window.h"

namespace veltar {
namespace {

using testing::Accepted;
using testing::Bytes;
using testing::Failed;
using testing::Status;

// Only the first '=' splits a line, so "a=b=c" gives key "a" with value "b=c"; lines without '='
// are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> Keys(const std::string& text) {
    std::map<std::string, std::string> keys;
    for (const std::string& line : SplitLines(text)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// Command 29's reply: the day's closed receipts and the last Z number.
testing::KordalReply DayCounters(int receipts, int zNumber) {
    // Each counter goes out as two bytes, high then low: 300 receipts and Z 12 give the bytes 1,
    // 44, 0, 12.
    return Accepted(Bytes({receipts / 256, receipts % 256, zNumber / 256, zNumber % 256}));
}

// Counts how many times one command code occurs in the recorded command list.
int Count(const std::vector<int32_t>& commands, int32_t code) {
    int n = 0;
    for (int32_t c : commands) n += c == code ? 1 : 0;
    return n;
}

// Every library call is accepted unless a test says otherwise, and the clock starts at 2026-12-14
// 07:00:00, the time several expected "updated" and "last_error_at" values are checked against.
class LiveStatusTest : public testing::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        kordal.defaultReply = Accepted();
        clock.set(DateTime{2026, 12, 14, 7, 0, 0});
    }

    // With no STARE.TXT the map is empty, so a later .at() throws std::out_of_range and gtest
    // reports the test as failed.
    std::map<std::string, std::string> StatusKeys() {
        return Keys(files.exists(kStatusFile) ? files.content(kStatusFile) : "");
    }

    // Trading runs, as after checks that passed.
    void Trading() { ui.timerOn = true; }

    // The timer's ticks for `seconds`, 2 s apart, each followed by the idle
    // work as the program does it.
    void RunIdle(int seconds, const std::function<void()>& afterEach = {}) {
        // One tick per two seconds, rounded up: 120 gives 60 ticks and 5 gives 3 (t = 0, 2, 4).
        // The clock moves only after the callback, so the callback sees the tick's own time.
        for (int t = 0; t < seconds; t += 2) {
            ComenziTimer(ctx);
            if (afterEach) afterEach();
            clock.advanceSeconds(2);
        }
    }
};

// --- Trading and its reason ---

TEST_F(LiveStatusTest, StoppedTradingGivesTheSameReasonAsErrTxt) {
    // Each cause stops trading in its own way; the printer's causes are set through the reply to
    // the status command, using the status bytes the bridge reads.
    const struct {
        const char* cause;
        std::function<void(testing::TestDoubles&)> arrange;
    } cases[] = {
        {"no TVA.TXT", [](testing::TestDoubles&) {}},
        {"printer silent",
         [](testing::TestDoubles& t) {
             t.kordal.replyToCommand(command_code::kPrinterStatus,
                                     Failed(library_result::kNoReply));
         }},
        {"fiscal memory full",
         [](testing::TestDoubles& t) {
             t.kordal.replyToCommand(command_code::kPrinterStatus,
                                     Accepted("", Status({{6, 0x40}})));
         }},
        {"24 hours",
         [](testing::TestDoubles& t) {
             t.kordal.replyToCommand(command_code::kPrinterStatus,
                                     Accepted("", Status({{6, 0x01}})));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        // A fresh set of doubles per case keeps files and state from the previous case out. For
        // "no TVA.TXT" nothing is arranged, because the fresh files simply lack it.
        testing::TestDoubles t;
        ReadStartupSettings(t.ctx);
        t.ctx.settings.ComPort = 3;
        t.clock.set(DateTime{2026, 12, 14, 7, 0, 0});
        t.kordal.defaultReply = Accepted();
        c.arrange(t);
        VerificariPornire(t.ctx);
        const auto keys = Keys(t.files.content(kStatusFile));
        EXPECT_EQ(keys.at("trading"), "off");
        const std::string err = t.files.content(kErrorFile);
        ASSERT_GE(err.size(), 2u);
        // The reason in STARE.TXT must equal ERR.TXT's text without its last two characters, and
        // it is also reported as the last error, stamped with the clock's time.
        EXPECT_EQ(keys.at("trading_reason"), err.substr(0, err.size() - 2));
        EXPECT_EQ(keys.at("last_error"), keys.at("trading_reason"));
        EXPECT_EQ(keys.at("last_error_at"), "2026-12-14 07:00:00");
    }
}

TEST_F(LiveStatusTest, TradingOnTheServiceMenuAndTheEndOfTheProgram) {
    Trading();
    ComenziTimer(ctx);
    EXPECT_EQ(StatusKeys().at("trading"), "on");
    EXPECT_EQ(StatusKeys().at("trading_reason"), "");
    // The version key is present but empty here, because this test never loads the main window.
    EXPECT_EQ(StatusKeys().at("version"), "");  // the main window sets it when it loads

    ServicePOSClick(ctx);
    EXPECT_EQ(StatusKeys().at("trading"), "off");
    EXPECT_EQ(StatusKeys().at("trading_reason"),
              "Meniul de service este deschis: tranzactiile sunt oprite pana la revenire.");

    // Back from the screens, the checks start trading again.
    ui.setPollingTimer(true);
    ComenziTimer(ctx);
    EXPECT_EQ(StatusKeys().at("trading"), "on");

    EndProgram(ctx);
    EXPECT_EQ(StatusKeys().at("trading"), "off");
    EXPECT_EQ(StatusKeys().at("trading_reason"), "Programul VELTAR2000 este inchis.");
}

TEST_F(LiveStatusTest, TheFileIsWrittenOnlyWhenItChanges) {
    Trading();
    RunIdle(120);
    // The first tick's (trading on, no look yet), then two looks at the
    // printer a minute apart; 58 other ticks changed nothing.
    int writes = 0;
    // The fake file store logs each write as an operation and a name; only whole replacements of
    // STARE.TXT are counted here.
    for (const std::string& w : files.writes) writes += w == "replace:STARE.TXT" ? 1 : 0;
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(files.content(kStatusFile).back(), '\n');
    // The file ends with a line break, and the trading line sits between two "\r\n", so it is not
    // the file's first line.
    EXPECT_NE(files.content(kStatusFile).find("\r\ntrading=on\r\n"), std::string::npos);
}

// --- The idle status query ---

TEST_F(LiveStatusTest, WithNoRequestThePrinterIsAskedOnceAMinuteWithCommand14Only) {
    Trading();
    std::vector<int64_t> ages;
    // An ASSERT inside this lambda returns only from the lambda, so the loop goes on after a
    // failed parse.
    RunIdle(600, [&] {
        const auto updated = ParseStatusTime(StatusKeys().at("updated"));
        ASSERT_TRUE(updated);
        ages.push_back(ToEpochSeconds(clock.now()) - ToEpochSeconds(*updated));
    });
    const std::vector<int32_t> commands = kordal.commands();
    // 600 seconds are 300 ticks; 10 commands in all, each of them the status command, means one
    // look per minute and no other traffic.
    EXPECT_EQ(commands.size(), 10u);
    EXPECT_EQ(Count(commands, command_code::kPrinterStatus), 10);
    // The status is never older than a minute and a tick.
    for (int64_t age : ages) EXPECT_LE(age, kIdleQuerySeconds + 2);
}

TEST_F(LiveStatusTest, ARequestGoesFirstAndItsReplyServesAsTheLook) {
    Trading();
    // The drawer request is served on the first tick, so its single command, kOpenDrawer, is the
    // only exchange; the status is still stamped with the tick's time, and the request key is
    // empty once the request is done.
    Put(request_file::kDrawer, "");  // an old file: taken at once
    ComenziTimer(ctx);
    EXPECT_EQ(kordal.commands(), std::vector<int32_t>{command_code::kOpenDrawer});
    EXPECT_EQ(StatusKeys().at("updated"), "2026-12-14 07:00:00");
    EXPECT_EQ(StatusKeys().at("request"), "");
}

TEST_F(LiveStatusTest, TheIdleQueryNeverRunsWhileAnythingElseMayTalkToThePrinter) {
    const struct {
        const char* situation;
        std::function<void()> arrange;
    } cases[] = {
        {"trading stopped", [this] { ui.timerOn = false; }},
        {"inside a tick", [this] { ctx.exchange.tickRunning = true; }},
        {"inside a box or a wait", [this] { ui.nestedLoops = 1; }},
        {"activation checks", [this] { ctx.windows.activationChecksRunning = true; }},
        {"program ended", [this] { ctx.exchange.programEnded = true; }},
        {"service menu", [this] { ui.showWindow(Window::ServiceMenu); }},
        {"fiscal elements", [this] { ui.showWindow(Window::FiscalElements); }},
        {"printer utilities", [this] { ui.showWindow(Window::PrinterUtilities); }},
        {"periodic report", [this] { ui.showWindow(Window::PeriodicReport); }},
        {"cash drawer", [this] { ui.showWindow(Window::CashDrawer); }},
    };
    // Each case starts from the same clean state: status, flags, nested loops, window events and
    // recorded calls are all reset, so only the case's own condition can hold the query back and
    // only its own calls are counted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        ctx.status = StatusState{};
        ctx.exchange.tickRunning = false;
        ctx.exchange.programEnded = false;
        ctx.windows.activationChecksRunning = false;
        ui.nestedLoops = 0;
        ui.windowEvents.clear();
        kordal.calls.clear();
        Trading();
        c.arrange();
        IdleDuties(ctx);
        EXPECT_EQ(Count(kordal.commands(), command_code::kPrinterStatus), 0);
    }
}

TEST_F(LiveStatusTest, NoIdleQueryFromTheBoxOfAnOperatorsReport) {
    // The X report's paper loop shows a box; the timer fires while it is open
    // and a minute has passed since the paper loop's own look.
    Trading();
    // The first status reply carries a set bit in byte 3, which keeps the X report's loop at its
    // box; later calls get the default acceptance, so the loop ends and the report is sent.
    kordal.queueReply("TrimiteTelegrama", Accepted("", Status({{3, 0x08}})));
    bool fired = false;
    ui.whileOpen = [&] {
        // Guarded so the nested tick runs once, even if the box is shown again.
        if (fired) return;
        fired = true;
        clock.advanceSeconds(120);
        ComenziTimer(ctx);
    };
    RapxClick(ctx);
    EXPECT_TRUE(fired);
    // Both status commands come from the report's own loop; the tick inside the box adds none,
    // although two minutes have passed.
    EXPECT_EQ(kordal.commands(),
              (std::vector<int32_t>{command_code::kPrinterStatus, command_code::kPrinterStatus,
                                    command_code::kReport}));
}

TEST_F(LiveStatusTest, ASilentPrinterIsToldWithTheMomentItStoppedAnswering) {
    Trading();
    ComenziTimer(ctx);
    EXPECT_EQ(StatusKeys().at("printer"), "answers");
    // Timeline: 07:00 answers, 07:01 the first failure, 07:02 the second. "since" keeps the first
    // failure's time, while "updated" follows the latest look.
    kordal.defaultReply = Failed(library_result::kNoReply);
    clock.advanceSeconds(60);
    ComenziTimer(ctx);
    clock.advanceSeconds(60);
    ComenziTimer(ctx);
    auto keys = StatusKeys();
    EXPECT_EQ(keys.at("printer"), "no_answer");
    EXPECT_EQ(keys.at("printer_no_answer_since"), "2026-12-14 07:01:00");
    EXPECT_EQ(keys.at("updated"), "2026-12-14 07:02:00");
    EXPECT_EQ(keys.at("errors"), "printer_no_answer");
    // A silent printer is listed among the errors, yet trading stays on.
    EXPECT_EQ(keys.at("trading"), "on");
    // Answering again clears it.
    kordal.defaultReply = Accepted();
    clock.advanceSeconds(60);
    ComenziTimer(ctx);
    keys = StatusKeys();
    EXPECT_EQ(keys.at("printer"), "answers");
    EXPECT_EQ(keys.at("printer_no_answer_since"), "");
    EXPECT_EQ(keys.at("errors"), "");
}

// --- The day's first receipt and the 24-hour block ---

TEST_F(LiveStatusTest, TheFirstReceiptAt8GivesTheBlockAt8NextDayWithWarningsAt7And745) {
    // The tray is shown, so the warnings go to tray messages; the tray title is set because the
    // tray's text is built from it.
    ui.trayIconShown = true;
    ctx.status.trayTitle = "VELTAR 2000 ver. TEXT";
    // The sale reads the counters before its receipt opens and after it
    // closes, and judges it closed.
    clock.set(DateTime{2026, 12, 14, 7, 59, 0});
    // The count of 0 at 07:59 and then 1 at 08:00 under the same Z 12, followed by the own receipt
    // closing from 0, ties the day's first receipt to 08:00; the block falls 24 hours later.
    NoteDayCounters(ctx, 0, 12);
    clock.set(DateTime{2026, 12, 14, 8, 0, 0});
    NoteDayCounters(ctx, 1, 12);
    NoteOwnReceiptClosed(ctx, 0, 12);
    Trading();
    ComenziTimer(ctx);
    EXPECT_EQ(StatusKeys().at("day_first_receipt"), "2026-12-14 08:00:00");
    EXPECT_EQ(StatusKeys().at("day_block_at"), "2026-12-15 08:00:00");
    EXPECT_EQ(StatusKeys().at("day_end_report"), "not_due");

    // Two seconds short of 60 minutes before the block nothing is shown; at exactly 07:00 the
    // 60-minute warning appears, and the tray shows trading with a warning.
    clock.set(DateTime{2026, 12, 15, 6, 59, 58});
    ComenziTimer(ctx);
    EXPECT_TRUE(ui.trayMessages.empty());
    clock.set(DateTime{2026, 12, 15, 7, 0, 0});
    ComenziTimer(ctx);
    ASSERT_EQ(ui.trayMessages.size(), 1u);
    EXPECT_NE(ui.trayMessages[0].find("Peste 60 minute (la ora 08:00)"), std::string::npos);
    EXPECT_EQ(StatusKeys().at("day_end_report"), "due_soon");
    EXPECT_EQ(StatusKeys().at("warnings"), "day_end_report_due_soon");
    EXPECT_EQ(ui.trayStates.back().first, TrayState::TradingWithWarning);

    // A restart in between keeps the day's first receipt.
    testing::ScriptedWindowServices ui2;
    ui2.timerOn = true;
    ui2.trayIconShown = true;
    // The restarted context gets new window services but shares files, clock and library, so it
    // reads the day record the first run wrote.
    Context restarted{Services{ui2, clock, files, kordal}};
    restarted.status.trayTitle = "VELTAR 2000 ver. TEXT";
    clock.set(DateTime{2026, 12, 15, 7, 30, 0});
    ComenziTimer(restarted);
    EXPECT_EQ(Keys(files.content(kStatusFile)).at("day_block_at"), "2026-12-15 08:00:00");
    // The restarted bridge gives the warning due now once more, then the 15-minute one.
    clock.set(DateTime{2026, 12, 15, 7, 45, 0});
    ComenziTimer(restarted);
    clock.set(DateTime{2026, 12, 15, 7, 50, 0});
    ComenziTimer(restarted);
    ASSERT_EQ(ui2.trayMessages.size(), 2u);
    EXPECT_NE(ui2.trayMessages[0].find("Peste 30 minute"), std::string::npos);
    EXPECT_NE(ui2.trayMessages[1].find("Peste 15 minute (la ora 08:00)"), std::string::npos);
    // Without a tray the same words go to the log.
    EXPECT_NE(files.content(kLogFile).find("Peste 15 minute"), std::string::npos);
}

TEST_F(LiveStatusTest, TheDaysFirstReceiptIsNeverGuessed) {
    const DateTime at8{2026, 12, 14, 8, 0, 0};
    const struct {
        const char* story;
        std::string record;  // Veltar.day at start; empty: none
        std::vector<std::pair<int, int>> counters;  // (receipts, Z number) seen, in order
        const char* first;
        const char* block;
        bool ownReceiptClosed = false;  // then the sale's close, counted from 0
    } cases[] = {
        {"count 0 at start", "", {{0, 4}}, "none", "unknown"},
        {"count 0, then another program's receipt", "", {{0, 4}, {1, 4}}, "unknown",
         "unknown"},
        {"receipts before the record existed", "", {{3, 4}}, "unknown", "unknown"},
        {"two receipts the bridge did not see", "", {{0, 4}, {2, 4}}, "unknown", "unknown"},
        {"a day-end report by another program", "",
         {{0, 4}, {1, 4}, {1, 5}}, "unknown", "unknown"},
        {"a record of the same day", "z=4\r\nfirst_receipt=2026-12-14 06:30:00\r\n",
         {{7, 4}}, "2026-12-14 06:30:00", "2026-12-15 06:30:00"},
        {"a record of an older day", "z=3\r\nfirst_receipt=2026-12-13 06:30:00\r\n",
         {{7, 4}}, "unknown", "unknown"},
        {"a record that cannot be read", "z=4\r\nfirst_receipt=08:00\r\n", {}, "unknown",
         "unknown"},
        {"no record and no counters", "", {}, "unknown", "unknown"},
        {"our own receipt after a count of 0", "", {{0, 4}, {1, 4}}, "2026-12-14 08:00:00",
         "2026-12-15 08:00:00", true},
        {"our own receipt, but another one closed before it", "", {{0, 4}, {2, 4}}, "unknown",
         "unknown", true},
        {"our own receipt after a day-end report by another program", "", {{0, 4}, {1, 5}},
         "unknown", "unknown", true},
    };
    // Each story starts with no files and a clear status, replays its counters in order at 08:00,
    // and reads the status text directly, without a tick. A record whose z matches the counters' Z
    // number (4 and 4) is believed; one with z=3 is not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        files.files.clear();
        ctx.status = StatusState{};
        if (!c.record.empty()) files.files[kDayRecordFile] = c.record;
        clock.set(at8);
        for (const auto& [receipts, z] : c.counters) NoteDayCounters(ctx, receipts, z);
        if (c.ownReceiptClosed) NoteOwnReceiptClosed(ctx, 0, 4);
        const auto keys = Keys(StatusFileText(ctx));
        EXPECT_EQ(keys.at("day_first_receipt"), c.first);
        EXPECT_EQ(keys.at("day_block_at"), c.block);
    }
}

TEST_F(LiveStatusTest, AtTradingStartTheDayCountersAreReadOnce) {
    kordal.replyToCommand(command_code::kReadDayCounters, DayCounters(0, 9));
    // The second call sends nothing more, so the counters are read once per trading start.
    LookAtDayOnTradingStart(ctx);
    LookAtDayOnTradingStart(ctx);
    EXPECT_EQ(kordal.commands(), std::vector<int32_t>{command_code::kReadDayCounters});
    EXPECT_EQ(Keys(StatusFileText(ctx)).at("day_first_receipt"), "none");
    // The record keeps the Z number, "none" for a day without receipts, and an empty
    // scheduled-report date.
    EXPECT_EQ(files.content(kDayRecordFile),
              "z=9\r\nfirst_receipt=none\r\nscheduled_report_done=\r\n");
}

// --- The scheduled day-end report ---

class ScheduledReportTest : public LiveStatusTest {
protected:
    void SetUp() override {
        LiveStatusTest::SetUp();
        // 23 * 60 = 1380 minutes after midnight, i.e. 23:00; the clock starts two minutes earlier,
        // at 22:58.
        ctx.settings.RaportZAutomat = 23 * 60;
        clock.set(DateTime{2026, 12, 14, 22, 58, 0});
        Trading();
        // The day-end reply: counters and amounts of 20 characters, then the
        // moment as packed decimals (23:00:05, 14.12.26).
        std::string reply = "                   7";
        // Six amounts of "1234500" each appear as 1.23 in the expected answer; the leading field
        // gives 7 and the trailing one 42.
        for (int i = 0; i < 6; ++i) reply += "             1234500";
        reply += "                  42";
        reply += Bytes({0x05, 0x00, 0x23, 0x14, 0x12, 0x26});
        kordal.replyToCommand(command_code::kReport, Accepted(reply));
    }
    int Reports() {
        int n = 0;
        for (const auto& call : kordal.callsTo("TrimiteTelegrama")) {
            // Only day-end reports are counted, identified by the report command and the day-end
            // payload, so other telegrams are left out.
            n += call.command == command_code::kReport && call.payload == kDayEndReport ? 1 : 0;
        }
        return n;
    }
};

TEST_F(ScheduledReportTest, RunsOnceAtItsTimeWithTheArchiveAndTheAnswer) {
    // From 22:58 to 22:59 nothing runs; the following 240 seconds cross 23:00 and produce exactly
    // one report.
    RunIdle(60);
    EXPECT_EQ(Reports(), 0);
    RunIdle(240);  // 22:59 to 23:03
    EXPECT_EQ(Reports(), 1);
    EXPECT_EQ(files.content(response_file::kDayEndReport),
              "7#42#1.23#1.23#1.23#1.23#1.23#1.23#14.12.2026#23:00:05\r\n");
    // The archive is named after the scheduled 23:00:00, not the 23:00:05 in the reply, and holds
    // the same text as RSPRAPZ.TXT.
    EXPECT_EQ(files.content("Rap/20261214230000.1"), files.content(response_file::kDayEndReport));
    EXPECT_NE(files.content(kDayRecordFile).find("scheduled_report_done=2026-12-14"),
              std::string::npos);
    EXPECT_NE(files.content(kLogFile).find("Raportul Z automat de la 23:00 a fost executat."),
              std::string::npos);
    EXPECT_EQ(Keys(files.content(kStatusFile)).at("scheduled_day_end_report"), "23:00");
    EXPECT_EQ(Keys(files.content(kStatusFile)).at("day_first_receipt"), "none");

    // A restart later the same day does not run it again.
    testing::ScriptedWindowServices ui2;
    ui2.timerOn = true;
    Context restarted{Services{ui2, clock, files, kordal}};
    restarted.settings.RaportZAutomat = 23 * 60;
    clock.set(DateTime{2026, 12, 14, 23, 10, 0});
    // Five ticks at 23:10 on a fresh context send nothing, because the day record already marks
    // the report as done for 2026-12-14.
    for (int i = 0; i < 5; ++i) ComenziTimer(restarted);
    EXPECT_EQ(Reports(), 1);
}

TEST_F(ScheduledReportTest, NeverDuringASaleAndRunsOnceTheSaleIsOver) {
    // A receipt open on the printer (another program's, or a sale of ours
    // still going) holds the report.
    kordal.replyToCommand(command_code::kPrinterStatus, Accepted("", Status({{5, 0x10}})));
    RunIdle(300);
    EXPECT_EQ(Reports(), 0);
    // Our own sale record holds it as well.
    files.files[kSaleRecordFile] = "request=1\r\n";
    kordal.replyToCommand(command_code::kPrinterStatus, Accepted());
    RunIdle(60);
    EXPECT_EQ(Reports(), 0);
    files.files.erase(kSaleRecordFile);
    RunIdle(60);
    EXPECT_EQ(Reports(), 1);
}

TEST_F(ScheduledReportTest, NotAtAllWhenTheKeyIsOff) {
    // -1 turns the schedule off, and the status file says "off" in place of a time.
    ctx.settings.RaportZAutomat = -1;
    RunIdle(600);
    EXPECT_EQ(Reports(), 0);
    EXPECT_EQ(Keys(files.content(kStatusFile)).at("scheduled_day_end_report"), "off");
}

TEST_F(ScheduledReportTest, AStartAfterItsTimeWaitsUnlessTheBlockIsNear) {
    // Starting at 23:30, half an hour after the time, no report runs during the first minute.
    clock.set(DateTime{2026, 12, 14, 23, 30, 0});
    RunIdle(60);
    EXPECT_EQ(Reports(), 0);
    // The day's first receipt was at 23:40 yesterday: the block is 10 minutes away.
    files.files[kDayRecordFile] = "z=4\r\nfirst_receipt=2026-12-13 23:40:00\r\n";
    // A first receipt at 23:40 yesterday puts the block at 23:40 today, ten minutes away. With the
    // status cleared, the bridge reads this record, and two ticks are enough for the report to
    // run.
    ctx.status = StatusState{};
    RunIdle(4);
    EXPECT_EQ(Reports(), 1);
}

}  // namespace
}  // namespace veltar
