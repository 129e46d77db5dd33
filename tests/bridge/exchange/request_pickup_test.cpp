// Arrivals in the bridge directory and the ticks they lead to: each arrival
// to exactly one handling, on a virtual clock, with the watch's events handed
// in as the program's loop would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exchange/request_pickup.h"
#include "exchange/tick.h"
#include "exchange_test.h"

namespace veltar::testing {
namespace {

using Kind = DirectoryEvent::Kind;

constexpr int64_t kQuiet = kSettleMilliseconds + kSettleMarginMilliseconds;

// One thing that happens to the directory at a moment.
struct Step {
    int64_t at;
    enum What { RenameIn, WriteInPlace, Delete, TimerFires } what;
    std::string name;
    std::string content;
};

struct ArrivalCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<int64_t> ticks;     // when a tick ran
    std::vector<int32_t> commands;  // what reached the printer, in order
    std::set<std::string> left;     // request files still there at the end
    std::vector<int> sleeps = {};   // settle waits inside the ticks
    bool events = true;             // false: a directory where no events come
};

void PrintTo(const ArrivalCase& c, std::ostream* out) { *out << c.name; }

class PickupTest : public ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        kordal.replyToCommand(command_code::kReport, Accepted(std::string(166, '0')));
        ui.timerOn = true;  // polling runs, as after the trading checks
    }

    // The handling of one step: the file as it is left, and the event the
    // kernel reports for it (none in a directory without events).
    void apply(const Step& s) {
        switch (s.what) {
            case Step::RenameIn:
            case Step::WriteInPlace:
                files.replace(s.name, s.content);
                writtenAt[s.name] = now;
                if (events) {
                    pickup.arrived({{s.what == Step::RenameIn ? Kind::MovedIn : Kind::Written,
                                     s.name}},
                                   now);
                }
                break;
            case Step::Delete:
                files.remove(s.name);
                writtenAt.erase(s.name);
                if (events) pickup.arrived({{Kind::Gone, s.name}}, now);
                break;
            case Step::TimerFires:
                tick();
                break;
        }
    }

    void tick() {
        tickTimes.push_back(now);
        PollingTick(ctx);
    }

    // The files' ages as the file system would give them now.
    void age() {
        for (const auto& [name, at] : writtenAt) files.ages[name] = now - at;
    }

    // The steps, and each tick the pickup asks for, in time order; steps at
    // the same moment come in before a tick due then, as one read of events.
    void run(const std::vector<Step>& steps) {
        std::size_t i = 0;
        for (;;) {
            const std::optional<int64_t> due = pickup.dueAt(now);
            if (due && (i == steps.size() || *due < steps[i].at)) {
                now = std::max(now, *due);
                age();
                pickup.runIfDue(now, [this] { tick(); });
                continue;
            }
            if (i == steps.size()) break;
            now = steps[i].at;
            age();
            apply(steps[i++]);
        }
    }

    std::set<std::string> Left() const {
        std::set<std::string> left;
        for (const auto& [name, content] : files.files) {
            if (ClassifyName(name) == WatchedName::Request) left.insert(name);
        }
        return left;
    }

    RequestPickup pickup{ctx};
    std::vector<int64_t> tickTimes;
    std::map<std::string, int64_t> writtenAt;
    int64_t now = 0;
    bool events = true;
};

class Arrivals : public PickupTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(Arrivals, EachLeadsToItsOneHandling) {
    const ArrivalCase& c = GetParam();
    events = c.events;
    run(c.steps);
    EXPECT_EQ(tickTimes, c.ticks);
    EXPECT_EQ(kordal.commands(), c.commands) << ::testing::PrintToString(ui.boxTexts());
    EXPECT_EQ(Left(), c.left);
    EXPECT_EQ(clock.sleeps, c.sleeps);
    EXPECT_FALSE(ctx.exchange.programEnded);
}

INSTANTIATE_TEST_SUITE_P(
    Directory, Arrivals,
    ::testing::ValuesIn(std::vector<ArrivalCase>{
        // Written elsewhere a moment ago and renamed in: no settle wait.
        {"ARenamedRequestIsTakenAtOnce",
         {{1000, Step::RenameIn, "SERTAR.TXT", ""}},
         {1000},
         {command_code::kOpenDrawer},
         {}},
        {"ALowerCaseNameIsARequest",
         {{40, Step::RenameIn, "sertar.txt", ""}},
         {40},
         {command_code::kOpenDrawer},
         {}},
        // Pieces 100 ms apart: each write moves the quiet time on, so the
        // one tick comes after the last piece.
        {"AFileWrittenInPlaceInPiecesIsTakenOnceQuiet",
         {{0, Step::WriteInPlace, "FTEXT.TXT", "BI"},
          {100, Step::WriteInPlace, "FTEXT.TXT", "BINE "},
          {200, Step::WriteInPlace, "FTEXT.TXT", "BINE AT"},
          {300, Step::WriteInPlace, "FTEXT.TXT", "BINE ATI VENIT"}},
         {300 + kQuiet},
         {command_code::kDisplayText},
         {}},
        // A writer that reopens the file it renamed in: written in place.
        {"ARenamedFileWrittenAgainSettlesLikeAnyOther",
         {{0, Step::RenameIn, "SERTAR.TXT", ""}, {0, Step::WriteInPlace, "SERTAR.TXT", "x"}},
         {kQuiet},
         {command_code::kOpenDrawer},
         {}},
        {"AnUnrelatedFileRunsNoTick",
         {{0, Step::RenameIn, "ARTICOLE.DAT", "x"}, {10, Step::WriteInPlace, "vanzari.tmp", "x"}},
         {},
         {},
         {}},
        // Everything the bridge writes itself, and the status file beside it.
        {"TheBridgesOwnWritesRunNoTick",
         {{0, Step::WriteInPlace, ".BON.TXT.a1B2c3", " 7\t\r\n"},
          {0, Step::RenameIn, "BON.TXT", " 7\t\r\n"},
          {1, Step::WriteInPlace, "Veltar.log", "x"},
          {2, Step::RenameIn, "Veltar.sale", "x"},
          {3, Step::RenameIn, "ERR.TXT", "x"},
          {4, Step::RenameIn, "RSPRAPZ.TXT", "x"},
          {5, Step::RenameIn, "STARE.TXT", "x"}},
         {},
         {},
         {}},
        {"ADescriptionAloneRunsNoTick",
         {{0, Step::WriteInPlace, "DESCRIERE.TXT", "x"}},
         {},
         {},
         {}},
        // The drawer is renamed in while the description is still written:
        // the tick waits until the description is quiet.
        {"ADescriptionBeingWrittenHoldsTheTick",
         {{0, Step::WriteInPlace, "DESCRIERE.TXT", "x"},
          {100, Step::RenameIn, "SERTAR.TXT", ""},
          {150, Step::WriteInPlace, "DESCRIERE.TXT", "xy"}},
         {150 + kQuiet},
         {command_code::kOpenDrawer},
         {}},
        // Two together: one tick once both are there and quiet, in the
        // table's order, though the second came first.
        {"TwoRequestsTogetherKeepTheFixedOrder",
         {{0, Step::RenameIn, "SERTAR.TXT", ""}, {0, Step::WriteInPlace, "FTEXT.TXT", "SALUT"}},
         {kQuiet},
         {command_code::kDisplayText, command_code::kOpenDrawer},
         {}},
        // The day-end report defers the non-fiscal receipt to the next tick,
        // which with a watch comes right after.
        {"TheDayEndReportsDeferredRequestFollowsAtOnce",
         {{0, Step::RenameIn, "NEFISCAL.TXT", "TEXT"}, {0, Step::RenameIn, "RAPZ.TXT", ""}},
         {0, 0},
         {14, 33, 17, 18, 19},
         {}},
        // Timer1 comes in the middle of the writes: it leaves the file, and
        // the renamed one after it in the order, to the quiet tick, which
        // takes both in order, with no wait inside either tick.
        {"ATimerTickDuringTheWritesLeavesThemToTheQuietTick",
         {{0, Step::WriteInPlace, "FTEXT.TXT", "SAL"},
          {0, Step::RenameIn, "SERTAR.TXT", ""},
          {100, Step::TimerFires, "", ""}},
         {100, kQuiet},
         {command_code::kDisplayText, command_code::kOpenDrawer},
         {}},
        // Left once only: a file that keeps changing cannot hold the rest of
        // the order back; the next timer tick waits inside as before.
        {"AFileIsLeftToTheQuietTickOnlyOnce",
         {{0, Step::WriteInPlace, "SERTAR.TXT", "a"},
          {100, Step::TimerFires, "", ""},
          {150, Step::WriteInPlace, "SERTAR.TXT", "ab"},
          {250, Step::TimerFires, "", ""}},
         {100, 250},
         {command_code::kOpenDrawer},
         {},
         {kSettleMilliseconds}},
        {"AFileDeletedWhileSettlingRunsNoTick",
         {{0, Step::WriteInPlace, "SERTAR.TXT", ""}, {100, Step::Delete, "SERTAR.TXT", ""}},
         {},
         {},
         {}},
        // No events (a network mount): the timer alone serves it, with the
        // settle check of its own for a young file.
        {"ADirectoryWithoutEventsIsServedByTheTimer",
         {{100, Step::WriteInPlace, "SERTAR.TXT", ""},
          {150, Step::TimerFires, "", ""},
          {2150, Step::TimerFires, "", ""}},
         {150, 2150},
         {command_code::kOpenDrawer},
         {},
         {kSettleMilliseconds},
         false},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PickupTest, AnArrivalDuringATickIsLookedAtRightAfterIt) {
    // The drawer fails, so the tick shows a box; meanwhile a display text is
    // renamed in, and the watch's event comes inside the box's event loop.
    kordal.queueReply("TrimiteTelegrama", Failed(library_result::kNoReply));
    int boxes = 0;
    ui.whileOpen = [&] {
        if (++boxes > 1) return;
        apply({now, Step::RenameIn, "FTEXT.TXT", "SALUT"});
        // No tick inside the tick, and none asked for until it ends.
        EXPECT_FALSE(pickup.dueAt(now));
        EXPECT_FALSE(pickup.runIfDue(now, [this] { tick(); }));
    };
    run({{0, Step::RenameIn, "SERTAR.TXT", ""}});
    ui.whileOpen = nullptr;
    EXPECT_GE(boxes, 1);
    EXPECT_EQ(tickTimes, (std::vector<int64_t>{0, 0}));
    EXPECT_EQ(kordal.commands().back(), command_code::kDisplayText);
    EXPECT_EQ(Left(), std::set<std::string>{});
}

TEST_F(PickupTest, TheTickEndTellsTheLoopSoItCanArmItsWait) {
    int told = 0;
    pickup.setTickEndedListener([&] { ++told; });
    tick();  // Timer1's own tick
    EXPECT_EQ(told, 1);
    // A tick that ends the program (unattended) leaves nothing to arm.
    ctx.settings.TipInterfata = 1;
    ctx.exchange.programEnded = false;
    tick();
    EXPECT_TRUE(ctx.exchange.programEnded);
    EXPECT_EQ(told, 1);
}

TEST_F(PickupTest, WhilePollingIsStoppedNothingIsTakenUntilItRunsAgain) {
    // A sale that failed, or the service menu: the timer is off.
    ui.timerOn = false;
    run({{0, Step::RenameIn, "SERTAR.TXT", ""}, {10, Step::WriteInPlace, "FTEXT.TXT", "A"}});
    EXPECT_TRUE(tickTimes.empty());
    EXPECT_FALSE(pickup.dueAt(now));
    EXPECT_EQ(Left(), (std::set<std::string>{"FTEXT.TXT", "SERTAR.TXT"}));

    // The timer's first tick once polling runs again takes both.
    ui.timerOn = true;
    run({{2000, Step::TimerFires, "", ""}});
    EXPECT_EQ(kordal.commands(),
              (std::vector<int32_t>{command_code::kDisplayText, command_code::kOpenDrawer}));
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(PickupTest, ATimerTickTakesWhatArrivedAndNoSecondTickFollows) {
    run({{0, Step::RenameIn, "SERTAR.TXT", ""}, {0, Step::TimerFires, "", ""}});
    // The timer came first; the watch's tick is not owed any more.
    EXPECT_EQ(tickTimes, std::vector<int64_t>{0});
    EXPECT_EQ(kordal.commands(), std::vector<int32_t>{command_code::kOpenDrawer});
    EXPECT_FALSE(pickup.dueAt(now));
}

TEST_F(PickupTest, AnOverflowLooksOnceAndAnEndedWatchWaitsForNothing) {
    files.replace("SERTAR.TXT", "");
    pickup.arrived({{Kind::Overflow, ""}}, 0);
    EXPECT_EQ(pickup.dueAt(0), 0);
    EXPECT_TRUE(pickup.runIfDue(0, [this] { tick(); }));
    EXPECT_EQ(kordal.commands(), std::vector<int32_t>{command_code::kOpenDrawer});

    pickup.arrived({{Kind::Written, "FTEXT.TXT"}, {Kind::WatchEnded, ""}}, 10);
    EXPECT_FALSE(pickup.dueAt(10));
}

TEST_F(PickupTest, AWatchThatCannotServeIsLoggedWithWhy) {
    LogWatchUnavailable(ctx, ENOSPC, false);
    LogWatchUnavailable(ctx, 0, true);
    const std::string log = files.content("Veltar.log");
    EXPECT_NE(log.find("\"Directorul nu poate fi urmarit (No space left on device): cererile se "
                       "preiau doar la ceasul de 2 secunde.\",28"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\"Urmarirea directorului s-a oprit: cererile se preiau doar la ceasul de "
                       "2 secunde.\",0"),
              std::string::npos)
        << log;
}

TEST_F(PickupTest, TheWholeNoteHoldsOnlyForTheStampTheFileCameWith) {
    files.replace("VANZARI.TXT", "A");
    pickup.arrived({{Kind::MovedIn, "VANZARI.TXT"}}, 0);
    const FileStamp came = *files.stamp("VANZARI.TXT");
    EXPECT_TRUE(pickup.arrivedWhole("VANZARI.TXT", came));
    EXPECT_FALSE(pickup.arrivedWhole("vanzari.txt", came));
    files.replace("VANZARI.TXT", "AB");
    EXPECT_FALSE(pickup.arrivedWhole("VANZARI.TXT", *files.stamp("VANZARI.TXT")));
    pickup.arrived({{Kind::Gone, "VANZARI.TXT"}}, 5);
    EXPECT_FALSE(pickup.arrivedWhole("VANZARI.TXT", came));
}

}  // namespace
}  // namespace veltar::testing
