// The served printer's frame events and its hold between two frames, over the
// pseudo-terminal with a raw client: what a kill-and-restart test relies on to
// stop the bridge right after the printer answered a given request.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fpsim/pty_printer.h"

namespace fpsim {
namespace {

using namespace std::chrono_literals;

class Hold : public ::testing::Test {
 protected:
  void SetUp() override {
    // The observer is set before start() so that the first frame is already reported; the mutex
    // guards events, because seen() copies them from the test's thread.
    server.setFrameObserver([this](const FrameEvent& e) {
      std::lock_guard lock(mutex);
      events.push_back(e);
    });
    server.start();
    fd = open(server.devicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    // Raw mode turns off echo and byte translation, so frame bytes pass through unchanged in both
    // directions.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  void TearDown() override {
    if (fd >= 0) close(fd);
    server.stop();
  }

  void send(std::uint8_t seq) {
    // Writes one whole status-query frame; the assert fails the test if the terminal took fewer
    // bytes.
    const Bytes frame = encodeRequest(seq, cmd::kTransactionState, {});
    ASSERT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  }
  void sendTogether(std::uint8_t seqA, std::uint8_t seqB) {
    // Both frames go out in one write, so the second is already waiting at the server when a hold
    // after the first begins.
    Bytes both = encodeRequest(seqA, cmd::kTransactionState, {});
    const Bytes b = encodeRequest(seqB, cmd::kTransactionState, {});
    both.insert(both.end(), b.begin(), b.end());
    ASSERT_EQ(write(fd, both.data(), both.size()), static_cast<ssize_t>(both.size()));
  }
  // The sequence bytes of the replies that arrive within `wait`.
  std::vector<int> replies(std::chrono::milliseconds wait) {
    std::vector<int> seqs;
    Bytes got;
    // Stops at the deadline, at the first poll time-out or at the end of the reads; the bytes of a
    // frame still incomplete then are discarded, and a frame that fails to decode is recorded as
    // -1, so it is still counted.
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      std::uint8_t buf[256];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
      // Cut whole frames: start, N, then N bytes and the checksum and end byte.
      while (got.size() >= 2 && got.size() >= static_cast<std::size_t>(got[1]) + 5) {
        const std::size_t len = static_cast<std::size_t>(got[1]) + 5;
        const auto reply = decodeReply(std::span(got.data(), len));
        seqs.push_back(reply ? reply->seq : -1);
        got.erase(got.begin(), got.begin() + static_cast<long>(len));
      }
    }
    return seqs;
  }
  std::vector<FrameEvent> seen() {
    std::lock_guard lock(mutex);
    return events;
  }

  PtyPrinter server;
  int fd = -1;
  std::mutex mutex;
  std::vector<FrameEvent> events;
};

TEST_F(Hold, EveryFrameIsReportedWithItsNumberCommandAndWhetherItWasAnswered) {
  // The printer's second request is left unanswered, so 0x21 and 0x23 get replies and 0x22 gets
  // none.
  server.printer().armFault(2, ArmedFault::NoReply);
  send(0x21);
  send(0x22);
  send(0x23);
  EXPECT_EQ(replies(1500ms), (std::vector<int>{0x21, 0x23}));
  const auto e = seen();
  ASSERT_EQ(e.size(), 3u);
  for (std::size_t i = 0; i < e.size(); ++i) {
    // The numbers start at 1 and count every frame read, answered or not.
    EXPECT_EQ(e[i].number, i + 1);
    EXPECT_EQ(e[i].command, cmd::kTransactionState);
    EXPECT_EQ(e[i].replied, i != 1) << "frame " << i + 1;
    EXPECT_FALSE(e[i].held);
  }
}

TEST_F(Hold, AfterTheHeldFrameNothingIsReadAndReleaseDropsWhatCameMeanwhile) {
  // After frame 1 is answered, the server stops reading.
  server.holdAfter(1);
  // Frame 2 comes in the same write as frame 1, frame 3 while holding: both
  // belong to the client of before the release.
  sendTogether(0x21, 0x22);
  EXPECT_EQ(replies(400ms), (std::vector<int>{0x21}));
  // heldAfter gives the frame number the hold began after, and 0 when no hold is active.
  EXPECT_EQ(server.heldAfter(), 1u);
  send(0x23);
  EXPECT_EQ(replies(300ms), std::vector<int>{});
  // Frames 0x22 and 0x23 are neither answered nor reported; only frame 1 appears, marked as held.
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_TRUE(seen()[0].held);

  server.release();
  EXPECT_EQ(server.heldAfter(), 0u);
  send(0x24);
  // The release threw away the waiting bytes of 0x22 and 0x23, so 0x24 is the next frame read,
  // with number 2, and the printer has counted only two requests.
  EXPECT_EQ(replies(1000ms), (std::vector<int>{0x24}));
  const auto e = seen();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].number, 2u) << "the dropped frames are no requests";
  EXPECT_FALSE(e[1].held);
  EXPECT_EQ(server.printer().requestCount(), 2u);
}

TEST_F(Hold, AHoldThatCouldNeverBeginIsRefusedAndOneDisarmedDoesNotBegin) {
  send(0x21);
  EXPECT_EQ(replies(500ms).size(), 1u);
  // Frame 1 has already been read, so a hold after 1 could never begin and is refused;
  // holdAfter(2) is accepted, then holdAfter(0) disarms it, so 0x22 and 0x23 are both answered.
  EXPECT_THROW(server.holdAfter(1), std::invalid_argument);
  server.holdAfter(2);
  server.holdAfter(0);
  send(0x22);
  send(0x23);
  EXPECT_EQ(replies(800ms), (std::vector<int>{0x22, 0x23}));
  EXPECT_EQ(server.heldAfter(), 0u);
}

TEST_F(Hold, StopEndsAHoldAtOnce) {
  server.holdAfter(1);
  send(0x21);
  EXPECT_EQ(replies(500ms).size(), 1u);
  ASSERT_EQ(server.heldAfter(), 1u);
  const auto before = std::chrono::steady_clock::now();
  server.stop();
  // stop must not wait for a release; the 1 s limit checks that it returns promptly.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

TEST(HoldControlLines, AreTakenByTheServerAndOthersGoToThePrinter) {
  PtyPrinter server;
  // Lines the server takes return an empty string, and a hold-after that is not exactly one
  // non-negative number returns the error text; other lines reach the printer, as the paper-out
  // condition shows.
  EXPECT_EQ(applyControlLine(server, "hold-after 3"), "");
  EXPECT_EQ(applyControlLine(server, "hold-after x"), "hold-after needs one request number");
  EXPECT_EQ(applyControlLine(server, "hold-after 3 4"), "hold-after needs one request number");
  EXPECT_EQ(applyControlLine(server, "hold-after -1"), "hold-after needs one request number");
  EXPECT_EQ(applyControlLine(server, "release"), "");
  EXPECT_EQ(applyControlLine(server, "paper-out on"), "");
  EXPECT_TRUE(server.printer().state().conditions[static_cast<int>(Condition::PaperOut)]);
  EXPECT_EQ(applyControlLine(server, "nonsense"), "unknown control line 'nonsense'");
}

}  // namespace
}  // namespace fpsim
