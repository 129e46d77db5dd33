// What only a TCP port has: its path, the connect, the socket options, and a
// connection that is refused, closed or reset. The frames, time-outs and
// result codes on TCP are checked with the pseudo-terminal's own cases
// (exchange_test, timeout_test, both transports).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "link_fixture.h"
#include "posix_serial_port.h"
#include "tcp_port.h"

namespace kordal::testing {
namespace {

using Steady = std::chrono::steady_clock;

constexpr std::uint8_t kCommand = 0x21;

TEST(TcpPathTest, FormsOfThePath) {
  struct Case {
    const char* path;
    bool valid;
    const char* host;
    const char* port;
  };
  const Case cases[] = {
      {"tcp://127.0.0.1:4001", true, "127.0.0.1", "4001"},
      {"tcp://printer.shop.lan:9100", true, "printer.shop.lan", "9100"},
      {"tcp://[::1]:9100", true, "::1", "9100"},
      {"tcp://127.0.0.1:65535", true, "127.0.0.1", "65535"},
      {"tcp://127.0.0.1:0", false, "", ""},
      {"tcp://127.0.0.1:65536", false, "", ""},
      {"tcp://127.0.0.1:", false, "", ""},
      {"tcp://127.0.0.1", false, "", ""},
      {"tcp://:9100", false, "", ""},
      {"tcp://::1:9100", false, "", ""},  // IPv6 needs its brackets
      {"tcp://[::1]9100", false, "", ""},
      {"tcp://127.0.0.1:91a0", false, "", ""},
      {"tcp://127.0.0.1:+9100", false, "", ""},
      {"/dev/ttyUSB0", false, "", ""},
      {"TCP://127.0.0.1:9100", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string host;
    std::string port;
    EXPECT_EQ(parseTcpPath(c.path, host, port), c.valid);
    if (c.valid) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

class TcpPortTest : public LinkTest {
 protected:
  Transport transport() const override { return Transport::Tcp; }

  int exchange() {
    CallerBuffers buffers;
    return TrimiteTelegrama(kPrinterPort, "F", kCommand, buffers.data, buffers.status);
  }
};

TEST_F(TcpPortTest, ConnectionIsSetForSmallFramesAndAQuietPeer) {
  auto* port = dynamic_cast<TcpPort*>(&libraryState().port(kPrinterPort));
  ASSERT_NE(port, nullptr);
  auto option = [&](int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(getsockopt(port->descriptor(), level, name, &value, &size), 0);
    return value;
  };
  EXPECT_NE(option(IPPROTO_TCP, TCP_NODELAY), 0);
  EXPECT_NE(option(SOL_SOCKET, SO_KEEPALIVE), 0);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), kKeepAliveIdleSeconds);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), kKeepAliveIntervalSeconds);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), kKeepAliveCount);
}

TEST_F(TcpPortTest, RefusedConnectionFailsTheOpenAtOnce) {
  peer_->refuse();
  EXPECT_EQ(InchidePort(kPrinterPort), 0);
  const auto start = Steady::now();
  EXPECT_EQ(InitializeazaSerialaNr(kPrinterPort), serialErrorCode(ECONNREFUSED));
  EXPECT_LT(Steady::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(libraryState().isOpen(kPrinterPort));
  EXPECT_EQ(exchange(), KORDAL_ERR_NO_REPLY);
}

TEST_F(TcpPortTest, MalformedPathFailsTheOpenWithoutConnecting) {
  for (const char* path : {"tcp://127.0.0.1", "tcp://127.0.0.1:0", "tcp://[::1]"}) {
    SCOPED_TRACE(path);
    setenv("KORDAL_COM2", path, 1);
    EXPECT_EQ(InitializeazaSerialaNr(2), serialErrorCode(EINVAL));
  }
}

// A peer that takes no connection (a printer switched off on a LAN drops
// the SYN): the open gives up at the connect bound instead of hanging. A
// listener whose queue is full drops the SYN just so, on 127.0.0.1.
TEST(TcpConnectTest, APeerThatNeverAnswersFailsTheOpenAtTheBound) {
  libraryState().reset();
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  // Fill the queue: these are never accepted.
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    (void)::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), size);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  setenv("KORDAL_COM2", ("tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(), 1);
  const auto start = Steady::now();
  const int result = InitializeazaSerialaNr(2);
  const auto waited = Steady::now() - start;
  for (int fd : fillers) ::close(fd);
  ::close(listener);
  unsetenv("KORDAL_COM2");
  libraryState().reset();
  if (result == 2) {
    GTEST_SKIP() << "this kernel accepted past a full queue; nothing to time out";
  }
  EXPECT_EQ(result, serialErrorCode(ETIMEDOUT));
  EXPECT_GE(waited, std::chrono::milliseconds(kConnectTimeoutMilliseconds - 100));
  EXPECT_LT(waited, std::chrono::milliseconds(kConnectTimeoutMilliseconds + 1000));
}

// The connection ends in each way a printer or a device server can end it;
// every command after that is "no reply", quickly, until the caller opens
// the port again, and the library never connects again by itself.
TEST_F(TcpPortTest, LostConnectionIsNoReplyUntilTheCallerOpensThePortAgain) {
  struct Case {
    const char* name;
    Fault fault;        // None: dropped while idle, before the command
    bool reaches_peer;  // whether the command's frame still gets there
  };
  const Case cases[] = {
      {"closed while idle", Fault::None, false},
      {"closed instead of the reply", Fault::Hangup, true},
      {"reset instead of the reply", Fault::Reset, true},
  };
  int connections = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = peer_->requests().size();
    if (c.fault == Fault::None) {
      peer_->dropConnection();
    } else {
      peer_->script({Answer{c.fault}});
    }
    const auto start = Steady::now();
    EXPECT_EQ(exchange(), KORDAL_ERR_NO_REPLY);
    // Long before the six-second time-out: the line is dead, not silent.
    EXPECT_LT(Steady::now() - start, std::chrono::seconds(1));
    peer_->waitIdle();
    EXPECT_EQ(peer_->requests().size(), before + (c.reaches_peer ? 1 : 0));

    // Nothing is sent on a connection known to be dead, and no reconnect.
    EXPECT_EQ(exchange(), KORDAL_ERR_NO_REPLY);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(peer_->connections(), connections);
    EXPECT_EQ(peer_->requests().size(), before + (c.reaches_peer ? 1 : 0));

    EXPECT_EQ(InchidePort(kPrinterPort), 0);
    ASSERT_EQ(InitializeazaSerialaNr(kPrinterPort), kPrinterPort);
    ASSERT_TRUE(peer_->waitConnections(++connections));
    EXPECT_EQ(exchange(), KORDAL_OK);
  }
}

}  // namespace
}  // namespace kordal::testing
