// The printer's line over TCP: a printer with a network port, or a serial
// printer behind a serial device server speaking raw TCP (often port 4001 or
// 9100). It carries the same bytes as the serial line and nothing else: the
// frames, the time-outs and the result codes are the exchange's, the same on
// both kinds of port.
//
// A connection the peer closed or reset is a dead line: from then on writes
// fail and reads get nothing at once, so the command in hand ends with "no
// reply" quickly, and nothing is sent on a connection already known to be
// dead. The port never connects again by itself; whoever owns the port number
// closes it and opens it again (the library retries nothing).
#ifndef KORDAL_TCP_PORT_H
#define KORDAL_TCP_PORT_H

#include <memory>
#include <string>

#include "serial_port.h"

namespace kordal {

// The prefix that makes a port's path name a TCP peer: tcp://host:port, with
// an IPv6 address in brackets (tcp://[::1]:9100).
inline constexpr const char* kTcpPrefix = "tcp://";

// A connection attempt gives up after this long: a printer switched off on a
// LAN answers nothing at all, and the caller must not hang on it.
inline constexpr int kConnectTimeoutMilliseconds = 3000;

// Keep-alive on an idle connection: the first probe after this many seconds,
// then every interval, given up after the count. A peer gone without a word
// (cable pulled, device server restarted) is found in well under a minute
// even when the bridge sends nothing.
inline constexpr int kKeepAliveIdleSeconds = 10;
inline constexpr int kKeepAliveIntervalSeconds = 5;
inline constexpr int kKeepAliveCount = 3;

bool isTcpPath(const std::string& path);

// Splits "tcp://host:port"; false when the text is not of that form or the
// port is not 1..65535.
bool parseTcpPath(const std::string& path, std::string& host, std::string& port);

class TcpPort final : public SerialPort {
 public:
  // Connects to the peer `path` names within kConnectTimeoutMilliseconds. On
  // failure returns null and stores the negative serial-layer code in
  // `error` (a refused connection, a time-out, a malformed path).
  static std::unique_ptr<TcpPort> open(const std::string& path, int& error);

  ~TcpPort() override;
  TcpPort(const TcpPort&) = delete;
  TcpPort& operator=(const TcpPort&) = delete;

  bool write(const std::uint8_t* bytes, std::size_t count) override;
  std::size_t read(std::uint8_t* bytes, std::size_t count) override;
  void discardInput() override;
  // A socket cannot take back what it has queued; whatever is still queued
  // belongs to a request the printer will answer, and the next exchange
  // drops that answer with the rest of the input.
  void discardOutput() override {}
  void setTimeoutSeconds(int seconds) override { timeout_seconds_ = seconds; }
  int close() override;

  // For the library's own checks of the socket options.
  int descriptor() const { return fd_; }
  bool broken() const { return broken_; }

 private:
  explicit TcpPort(int fd) : fd_(fd) {}
  bool waitReady(short events, long long deadline_ms);

  int fd_;
  bool broken_ = false;
  int timeout_seconds_ = kDefaultTimeoutSeconds;
};

// The one place that picks the kind of port by its path: TCP for tcp://...,
// a terminal device for everything else.
std::unique_ptr<SerialPort> openTransport(const std::string& path, int& error);

}  // namespace kordal

#endif
