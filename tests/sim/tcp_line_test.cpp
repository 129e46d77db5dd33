// The virtual printer on TCP through the real link library: the cable
// pulled (drop) and connects refused, each undone without a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "fpsim/pty_printer.h"
#include "fpsim/tcp_line.h"
#include "kordal.h"

namespace fpsim {
namespace {

constexpr int kPort = 1;
constexpr int kStatusCommand = 0x4A;

class TcpLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<PtyPrinter>();
    server->start();
    line = std::make_unique<TcpLine>(server->terminalPath(), "127.0.0.1:0");
    line->start();
    setenv("KORDAL_COM1", ("tcp://127.0.0.1:" + std::to_string(line->port())).c_str(), 1);
    ASSERT_EQ(InitializeazaSerialaNr(kPort), kPort);
  }
  void TearDown() override {
    // Torn down in the reverse order of SetUp: the library's port, then the TCP line, then the
    // printer it forwards to; unsetenv keeps the tcp address away from later tests.
    InchidePort(kPort);
    line.reset();
    server.reset();
    unsetenv("KORDAL_COM1");
  }

  int status() {
    char data[251] = {};
    char bytes[10] = {};
    // The buffers are local and zeroed; only the result code matters here.
    return TrimiteTelegrama(kPort, "", kStatusCommand, data, bytes);
  }
  void reopen() {
    // Closing and initialising the port again makes the library open a new connection.
    InchidePort(kPort);
    ASSERT_EQ(InitializeazaSerialaNr(kPort), kPort);
  }

  std::unique_ptr<PtyPrinter> server;
  std::unique_ptr<TcpLine> line;
};

TEST_F(TcpLineTest, DropEndsTheConnectionAndTheNextOneIsServed) {
  ASSERT_EQ(status(), KORDAL_OK);
  // drop ends the current connection while the library still holds it, so the next exchange gets
  // no reply until reopen.
  line->drop();
  EXPECT_FALSE(line->connected());
  EXPECT_EQ(status(), KORDAL_ERR_NO_REPLY);
  reopen();
  EXPECT_EQ(status(), KORDAL_OK);
}

TEST_F(TcpLineTest, RefusedUntilTakenAgainOnTheSamePort) {
  line->drop();
  // While connections are refused, InitializeazaSerialaNr returns a negative result; after
  // refuse(false) the same port accepts again without a restart.
  line->refuse(true);
  InchidePort(kPort);
  EXPECT_LT(InitializeazaSerialaNr(kPort), 0);
  line->refuse(false);
  ASSERT_EQ(InitializeazaSerialaNr(kPort), kPort);
  EXPECT_EQ(status(), KORDAL_OK);
}

}  // namespace
}  // namespace fpsim
