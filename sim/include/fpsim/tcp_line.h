// The virtual printer on TCP, as a printer with a network port or a serial
// printer behind a serial device server: a listener that carries the bytes
// of one connection at a time to and from the printer's pseudo-terminal.
// Everything the printer does (pacing, faults, holds, events) stays on the
// terminal side and is the same for both ways in.
//
//   fpsim::PtyPrinter p(options);  p.start();
//   fpsim::TcpLine line(p.terminalPath(), "127.0.0.1:9100");
//   line.start();                      // throws std::runtime_error
//   setenv("KORDAL_COM1", ("tcp://127.0.0.1:" + std::to_string(line.port())).c_str(), 1);
//   line.drop();                       // the cable pulled: the connection ends
//   line.refuse(true);                 // nobody answers a connect (refused)
//
// One connection at a time: a second one waits in the listener's queue until
// the first ends, as on most serial device servers. Whatever the printer
// sends while no one is connected is dropped, and a new connection starts
// with the terminal's queues empty, so no byte of an old client's exchange
// reaches the next.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace fpsim {

class TcpLine {
 public:
  // `address` is HOST:PORT; port 0 takes a free port (see port()).
  TcpLine(std::string terminalPath, std::string address);
  ~TcpLine();
  TcpLine(const TcpLine&) = delete;
  TcpLine& operator=(const TcpLine&) = delete;

  void start();
  void stop();

  // The port listened on (the one chosen when 0 was asked for).
  std::uint16_t port() const { return port_; }
  const std::string& host() const { return host_; }

  // Safe from any thread. drop() ends the connection under way (if any);
  // refuse(true) closes the listener, so connects are refused until
  // refuse(false) listens again on the same port.
  void drop();
  void refuse(bool on);
  bool connected() const { return connection_ >= 0; }

 private:
  void serve();
  void listen();
  void closeConnection();
  void wake();

  std::string terminalPath_;
  std::string host_;
  std::uint16_t port_ = 0;
  int terminal_ = -1;
  int listener_ = -1;
  std::atomic<int> connection_{-1};
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::atomic<bool> running_{false};
  std::atomic<bool> dropWanted_{false};
  std::atomic<int> refuseWanted_{-1};  // -1 nothing asked, 0 listen, 1 refuse
  std::thread thread_;
};

// The control lines of the network side: "net-drop" and "net-refuse on|off".
// Returns true when `line` was one of them (with `error` empty when taken).
bool applyNetControlLine(TcpLine& line, const std::string& text, std::string& error);
extern const char* const kNetControlHelp;

}  // namespace fpsim
