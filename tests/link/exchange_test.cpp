// The conversation with the printer over a pseudo-terminal and over TCP: every result
// code, what reaches the caller's buffers, and the sequence bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include "link_fixture.h"

namespace kordal::testing {
namespace {

// The command code used for every exchange in these tests.
constexpr std::uint8_t kCommand = 0x21;
// A counted block whose count byte is zero, so it carries no data.
constexpr unsigned char kEmptyBlock[] = {0};

// A scripted fault in the printer's reply and the result code both send functions must return for
// it.
struct ReplyCase {
  const char* name;
  Fault fault;
  int expected;
  bool waits_for_time_out;
};

const ReplyCase kReplyCases[] = {
    {"accepted", Fault::None, KORDAL_OK, false},
    {"wrong checksum", Fault::WrongChecksum, KORDAL_ERR_CHECKSUM, false},
    {"checksum high byte wrong", Fault::WrongChecksumHigh, KORDAL_ERR_CHECKSUM, false},
    {"wrong sequence echo", Fault::WrongSequence, KORDAL_ERR_SEQUENCE, false},
    {"wrong command echo", Fault::WrongCommand, KORDAL_ERR_COMMAND, false},
    {"end byte not 0x03", Fault::MissingEnd, KORDAL_ERR_END, false},
    {"one byte too many", Fault::Overlong, KORDAL_ERR_END, false},
    {"length below the fixed part", Fault::ShortLength, KORDAL_ERR_END, false},
    {"first byte not 0x01", Fault::BadStart, KORDAL_ERR_NO_REPLY, false},
    {"reply cut short", Fault::Truncated, KORDAL_ERR_END, true},
    {"length byte never comes", Fault::StartOnly, KORDAL_ERR_NO_REPLY, true},
    {"printer silent", Fault::Silence, KORDAL_ERR_NO_REPLY, true},
};

class ExchangeTest : public LinkTestOnBoth {};
// The parameterized suite is instantiated so each test runs over both transports.
KORDAL_ON_BOTH_TRANSPORTS(ExchangeTest);

TEST_P(ExchangeTest, ResultCodesAndCallerBuffers) {
  // A short time-out keeps the silent and cut-short cases quick.
  useShortTimeout();
  for (const ReplyCase& c : kReplyCases) {
    SCOPED_TRACE(c.name);
    // Eight status bytes and two data bytes.
    const Answer answer{c.fault, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}, {'D', '1'}};

    // Each call gets its own scripted answer. waitIdle lets the peer finish one exchange before
    // the next script is set.
    peer_->script({answer});
    CallerBuffers text;
    EXPECT_EQ(TrimiteTelegrama(kPrinterPort, "F", kCommand, text.data, text.status), c.expected);
    peer_->waitIdle();

    peer_->script({answer});
    CallerBuffers counted;
    EXPECT_EQ(TrimiteTelegramaL(kPrinterPort, kEmptyBlock, kCommand, counted.counted(),
                                counted.status),
              c.expected);
    peer_->waitIdle();

    // On any failure neither buffer may be written at all.
    if (c.expected != KORDAL_OK) {
      EXPECT_TRUE(text.untouched());
      EXPECT_TRUE(counted.untouched());
      continue;
    }
    // Status into the first eight bytes; the rest of each buffer as it was.
    EXPECT_EQ(text.statusBytes(), answer.status);
    EXPECT_EQ(counted.statusBytes(), answer.status);
    // Status bytes beyond the eighth keep the spaces they held before the call.
    EXPECT_EQ(std::string(text.status + 8, 2), "  ");
    // The text buffer gets the data, then a NUL, and the byte after it is left as it was.
    EXPECT_EQ(std::string(text.data, 4), std::string("D1\0 ", 4));
    // The counted buffer gets the count 2 and then the data, with no terminator.
    EXPECT_EQ(std::string(counted.data, 4), std::string("\x02" "D1 ", 4));
  }
}

TEST_P(ExchangeTest, ReplyWithoutDataGivesEmptyTextAndZeroCount) {
  const Answer empty{Fault::None, {1, 2, 3, 4, 5, 6, 7, 8}, {}};
  peer_->script({empty, empty});
  CallerBuffers text;
  CallerBuffers counted;
  ASSERT_EQ(TrimiteTelegrama(kPrinterPort, "", kCommand, text.data, text.status), KORDAL_OK);
  ASSERT_EQ(TrimiteTelegramaL(kPrinterPort, kEmptyBlock, kCommand, counted.counted(), counted.status),
            KORDAL_OK);
  // With no data, the text buffer gets only a NUL and the counted buffer a count of zero. In both,
  // the next byte is unchanged.
  EXPECT_EQ(text.data[0], '\0');
  EXPECT_EQ(text.data[1], ' ');
  EXPECT_EQ(counted.data[0], '\0');
  EXPECT_EQ(counted.data[1], ' ');
  EXPECT_EQ(text.statusBytes(), empty.status);
}

TEST_P(ExchangeTest, LongestReplyFillsTheDocumentedBufferExactly) {
  // 245 data bytes: the most a length byte can announce.
  Answer longest;
  longest.data.assign(245, 'x');
  peer_->script({longest, longest});
  CallerBuffers text;
  CallerBuffers counted;
  ASSERT_EQ(TrimiteTelegrama(kPrinterPort, "", kCommand, text.data, text.status), KORDAL_OK);
  ASSERT_EQ(TrimiteTelegramaL(kPrinterPort, kEmptyBlock, kCommand, counted.counted(), counted.status),
            KORDAL_OK);
  // The text form needs 246 bytes, 245 of data and a NUL at index 245. The counted form holds the
  // count at index 0 and the data in 1 to 245. In both, index 246 is left untouched.
  EXPECT_EQ(std::string(text.data, 245), std::string(245, 'x'));
  EXPECT_EQ(text.data[245], '\0');
  EXPECT_EQ(text.data[246], ' ');
  EXPECT_EQ(static_cast<unsigned char>(counted.data[0]), 245);
  EXPECT_EQ(counted.data[246], ' ');
}

TEST_P(ExchangeTest, DataWithZeroAndHighBytesReachesTheCountedBufferUnchanged) {
  Answer binary;
  // The data includes a zero and the byte values used to start and end a frame, so delivery must
  // not stop at any of them.
  binary.data = {0x00, 0xFF, 0x80, 0x03, 0x01};
  peer_->script({binary});
  CallerBuffers counted;
  ASSERT_EQ(TrimiteTelegramaL(kPrinterPort, kEmptyBlock, kCommand, counted.counted(), counted.status),
            KORDAL_OK);
  // The count 5 comes first, then the five bytes exactly as sent.
  EXPECT_EQ(Bytes(counted.data, counted.data + 6), (Bytes{5, 0x00, 0xFF, 0x80, 0x03, 0x01}));
}

TEST_P(ExchangeTest, CountedSequenceRunsFromZeroAndWraps) {
  // 300 calls pass 256, so the wrap is seen: calls 256 to 299 send sequences 0 to 43.
  for (int call = 0; call < 300; ++call) {
    CallerBuffers buffers;
    ASSERT_EQ(TrimiteTelegramaL(kPrinterPort, kEmptyBlock, kCommand, buffers.counted(),
                                buffers.status),
              KORDAL_OK)
        << "call " << call;
  }
  const std::vector<Bytes> requests = peer_->requests();
  ASSERT_EQ(requests.size(), 300u);
  for (std::size_t call = 0; call < requests.size(); ++call) {
    // Byte 2 of each request frame is its sequence byte.
    EXPECT_EQ(requests[call][2], call % 256) << "call " << call;
  }
}

TEST_P(ExchangeTest, TextSequenceIsTheWallClockSecond) {
  // The library's clock is set to nullptr here, unlike the fixture's default.
  libraryState().setClock(nullptr);
  peer_->script({});
  for (int call = 0; call < 2; ++call) {
    CallerBuffers buffers;
    // The second may change during the call, so the second from either side of it is accepted.
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(TrimiteTelegrama(kPrinterPort, "", kCommand, buffers.data, buffers.status),
              KORDAL_OK);
    const std::time_t after = std::time(nullptr);
    std::tm first{};
    std::tm last{};
    localtime_r(&before, &first);
    localtime_r(&after, &last);
    const int sent = peer_->requests().back()[2];
    EXPECT_TRUE(sent == first.tm_sec || sent == last.tm_sec) << sent;
  }
}

TEST_P(ExchangeTest, EveryExchangeWaitsTwentyMillisecondsBeforeReading) {
  CallerBuffers buffers;
  ASSERT_EQ(TrimiteTelegrama(kPrinterPort, "", kCommand, buffers.data, buffers.status), KORDAL_OK);
  // The fixture's clock records each pause. Exactly one is expected, and it must be 20
  // milliseconds.
  ASSERT_EQ(clock_.pauses.size(), 1u);
  EXPECT_EQ(clock_.pauses[0], std::chrono::milliseconds(20));
}

TEST_P(ExchangeTest, StaleBytesFromAnEarlierReplyAreDiscarded) {
  // Leftovers of a failed reply, or noise, sit in the input queue.
  peer_->inject(replyFrame(0x33, kCommand, Bytes(8, 0), {}));
  // The 50 ms wait lets the injected bytes arrive before the call starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  CallerBuffers buffers;
  // The call still succeeds, so the earlier bytes are not taken for its reply.
  EXPECT_EQ(TrimiteTelegrama(kPrinterPort, "", kCommand, buffers.data, buffers.status), KORDAL_OK);
}

TEST_P(ExchangeTest, CommandOnAPortNotOpenIsNoReplyAtOnce) {
  // Ports other than the open printer port, including zero, a negative number and a large one.
  for (std::int32_t port : {2, 9, 0, -3, 1000}) {
    SCOPED_TRACE(port);
    CallerBuffers buffers;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TrimiteTelegrama(port, "F", kCommand, buffers.data, buffers.status),
              KORDAL_ERR_NO_REPLY);
    EXPECT_EQ(InOutSume(port, "", buffers.data, buffers.status), KORDAL_ERR_NO_REPLY);
    // Each refusal comes at once, without waiting out a time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(buffers.untouched());
  }
  // No request from any of these calls reached the peer.
  EXPECT_TRUE(peer_->requests().empty());
}

}  // namespace
}  // namespace kordal::testing
