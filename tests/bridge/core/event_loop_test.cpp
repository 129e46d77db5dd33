// The pieces of the headless event loop: the loop itself over a scripted
// wait, and the directory watch on a real directory of the file system.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sstream>

#include "directory_watch.h"
#include "fixed_clock.h"
#include "headless_loop.h"
#include "headless_window_services.h"

namespace veltar::testing {
namespace {

namespace fs = std::filesystem;
using Kind = DirectoryEvent::Kind;

// A wait that answers from a script and moves its clock by the timeout.
class ScriptedWaiting : public LoopWaiting {
public:
    int64_t nowMilliseconds() const override { return now; }
    std::vector<int> wait(const std::vector<int>& descriptors, int timeout) override {
        waits.push_back({descriptors, timeout});
        if (!readable.empty()) {
            std::vector<int> ready = readable.front();
            readable.erase(readable.begin());
            now += 1;
            return ready;
        }
        if (timeout > 0) now += timeout;
        return {};
    }
    struct Wait {
        std::vector<int> descriptors;
        int timeout;
    };
    int64_t now = 0;
    std::vector<Wait> waits;
    std::vector<std::vector<int>> readable;  // one entry a wait, until used up
};

TEST(HeadlessLoopTest, WaitsForTheNearestTimerAndRunsDescriptorsFirst) {
    ScriptedWaiting waiting;
    HeadlessLoop loop(waiting);
    std::vector<std::string> ran;
    std::optional<int64_t> dueA = 2000, dueB = 300;
    loop.addTimer([&] { return dueA; }, [&] { ran.push_back("A"); dueA = loop.now() + 2000; });
    const auto b = loop.addTimer([&] { return dueB; }, [&] { ran.push_back("B"); dueB.reset(); });
    loop.addDescriptor(7, [&] { ran.push_back("fd"); dueB = loop.now(); });

    loop.runOnce();  // B's time
    ASSERT_EQ(waiting.waits.size(), 1u);
    EXPECT_EQ(waiting.waits[0].descriptors, std::vector<int>{7});
    EXPECT_EQ(waiting.waits[0].timeout, 300);
    EXPECT_EQ(ran, std::vector<std::string>{"B"});

    // The descriptor wakes the loop early; what it makes due runs in the same turn.
    waiting.readable = {{7}};
    loop.runOnce();
    EXPECT_EQ(waiting.waits[1].timeout, 1700);
    EXPECT_EQ(ran, (std::vector<std::string>{"B", "fd", "B"}));

    loop.runOnce();
    EXPECT_EQ(ran.back(), "A");
    EXPECT_EQ(waiting.now, 2000);

    // A removed source is neither waited for nor run; a timer that is off
    // leaves the descriptor's wait without a time limit.
    loop.remove(b);
    dueA.reset();
    waiting.readable = {{}};
    loop.runOnce();
    EXPECT_EQ(waiting.waits.back().timeout, -1);
}

TEST(HeadlessLoopTest, TheTimerKeepsItsRhythmWhileADescriptorWakesTheLoop) {
    ScriptedWaiting waiting;
    FixedClock clock;
    std::ostringstream errors;
    HeadlessWindowServices ui(clock, errors, waiting);
    ui.setPollingTimer(true);
    int ticks = 0;
    int events = 0;
    // The watch's descriptor is ready at the first wait; its tick switches
    // the timer on again, as every tick does.
    waiting.readable = {{9}};
    ui.loop().addDescriptor(9, [&] {
        ++events;
        ui.setPollingTimer(true);
    });
    EXPECT_TRUE(ui.run([&] {
        if (++ticks == 2) ui.quit();
    }));
    EXPECT_EQ(events, 1);
    std::vector<int> timeouts;
    for (const auto& w : waiting.waits) timeouts.push_back(w.timeout);
    // Woken after 1 ms, the timer still fires 2000 ms after it was switched
    // on; the next 2000 ms after that tick.
    EXPECT_EQ(timeouts, (std::vector<int>{2000, 1999, 2000}));
}

// A directory of its own, removed at the end.
class WatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "veltar-watch-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        outside = dir + ".outside";
        fs::create_directory(outside);
    }
    void TearDown() override {
        fs::remove_all(dir);
        fs::remove_all(outside);
    }
    static void write(const std::string& path, const std::string& text) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    // What the watch has, once its descriptor says so.
    static std::vector<DirectoryEvent> events(DirectoryWatch& watch) {
        pollfd p{watch.descriptor(), POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return {};
        return watch.read();
    }
    std::string dir;
    std::string outside;
};

TEST_F(WatchTest, TellsRenamedInFromWrittenInPlaceAndLeavesDirectoriesOut) {
    DirectoryWatch watch(dir);
    ASSERT_TRUE(watch.active()) << watch.failureNumber();

    write(outside + "/v.tmp", "PAINE\t1\t3\tA\t\r\n");
    ASSERT_EQ(std::rename((outside + "/v.tmp").c_str(), (dir + "/VANZARI.TXT").c_str()), 0);
    EXPECT_EQ(events(watch), (std::vector<DirectoryEvent>{{Kind::MovedIn, "VANZARI.TXT"}}));

    write(dir + "/ftext.txt", "SALUT");
    ASSERT_EQ(::mkdir((dir + "/Rap").c_str(), 0755), 0);
    write(dir + "/Rap/x.1", "inside");  // not the directory's own entry
    ASSERT_EQ(std::remove((dir + "/VANZARI.TXT").c_str()), 0);
    // Created, written, closed: all three say "written in place".
    EXPECT_EQ(events(watch), (std::vector<DirectoryEvent>{{Kind::Written, "ftext.txt"},
                                                          {Kind::Written, "ftext.txt"},
                                                          {Kind::Written, "ftext.txt"},
                                                          {Kind::Gone, "VANZARI.TXT"}}));
    EXPECT_TRUE(watch.read().empty());  // nothing waiting: no block

    // The directory itself goes: the watch ends and says so once.
    fs::remove_all(dir);
    const std::vector<DirectoryEvent> last = events(watch);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().kind, Kind::WatchEnded);
    EXPECT_FALSE(watch.active());
}

TEST_F(WatchTest, ADirectoryThatCannotBeWatchedSaysWhy) {
    DirectoryWatch watch(dir + "/missing");
    EXPECT_FALSE(watch.active());
    EXPECT_EQ(watch.failureNumber(), ENOENT);
    EXPECT_TRUE(watch.read().empty());
}

}  // namespace
}  // namespace veltar::testing
