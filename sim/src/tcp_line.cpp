/*
 * Bridges a terminal device, opened by path, to a single TCP client: bytes received from the
 * client are written to the terminal, and bytes read from the terminal are sent to the client.
 * start opens the terminal in raw mode, creates a self-pipe and the listening socket, then runs
 * serve on its own thread. serve polls the pipe, the terminal and either the listener or the
 * current connection. drop and refuse only post a request that serve carries out on its thread,
 * with wake writing to the pipe to cut its poll short, and then wait up to about a second for
 * serve to clear it. stop ends the thread before closing any descriptor, and applyNetControlLine
 * maps "net-" text lines onto drop and refuse.
 */
#include "fpsim/tcp_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fpsim {
namespace {

// Reads errno while building the text, so it must run before anything else can change errno; that
// is why listen captures the error before calling close and freeaddrinfo.
std::runtime_error systemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Writes all of it or gives up when the other side is gone.
void writeAll(int fd, const std::uint8_t* p, std::size_t n, bool socket) {
  // Loops over partial writes, advancing p and shrinking n by what each call took. Sockets use
  // send with MSG_NOSIGNAL, so a vanished peer gives an error instead of a SIGPIPE. Both
  // descriptors are non-blocking, so EAGAIN waits up to one second for room, and a timeout or any
  // other error drops the rest without reporting it.
  while (n > 0) {
    const ssize_t w = socket ? send(fd, p, n, MSG_NOSIGNAL) : write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd out{fd, POLLOUT, 0};
        if (poll(&out, 1, 1000) <= 0) return;
        continue;
      }
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

TcpLine::TcpLine(std::string terminalPath, std::string address)
    : terminalPath_(std::move(terminalPath)) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    throw std::runtime_error("--listen takes HOST:PORT, not '" + address + "'");
  }
  host_ = address.substr(0, colon);
  const std::string port = address.substr(colon + 1);
  char* end = nullptr;
  const long number = std::strtol(port.c_str(), &end, 10);
  // strtol stops at the first non-digit, so "91x" leaves end on 'x' and is rejected; the range
  // check runs before the narrowing cast, and port 0 is allowed.
  if (port.empty() || *end != '\0' || number < 0 || number > 65535) {
    throw std::runtime_error("--listen: bad port '" + port + "'");
  }
  port_ = static_cast<std::uint16_t>(number);
}

TcpLine::~TcpLine() { stop(); }

// Uses only the first address getaddrinfo returns. The socket is non-blocking, so accept4 in serve
// cannot stall the loop, and the backlog is 4. On any failure the socket is closed and the address
// list freed before throwing.
void TcpLine::listen() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(port_);
  if (getaddrinfo(host_.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    throw std::runtime_error("--listen: cannot resolve " + host_);
  }
  const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                        found->ai_protocol);
  const int yes = 1;
  // A restarted printer takes its old port back at once, as a real one does.
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
    const auto error = systemError("listen on " + host_ + ":" + port);
    if (fd >= 0) close(fd);
    freeaddrinfo(found);
    throw error;
  }
  freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  // Reads back the port actually bound, so a requested port 0 becomes the kernel's choice, and a
  // later reopen after a refuse binds that same port again.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0) {
    port_ = ntohs(bound.ss_family == AF_INET6
                      ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  }
  // Set only after success, so listener_ stays -1 whenever listen throws.
  listener_ = fd;
}

// A second call while running does nothing. O_NOCTTY keeps the device from becoming the process's
// controlling terminal, and cfmakeraw passes bytes through unchanged. If tcgetattr fails, the
// device is used as it is. Descriptors already opened before a later throw stay in their fields
// for stop to close.
void TcpLine::start() {
  if (running_) return;
  terminal_ = open(terminalPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (terminal_ < 0) throw systemError("open " + terminalPath_);
  termios t{};
  if (tcgetattr(terminal_, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(terminal_, TCSANOW, &t);
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) throw systemError("pipe");
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  listen();
  // Set before the thread exists, so serve's loop condition sees true on its first test.
  running_ = true;
  thread_ = std::thread([this] { serve(); });
}

// Order matters: clear running_, wake the poll, join, and only then close, so serve never uses a
// descriptor closed under it. Every descriptor is reset to -1, so a second call, for example from
// the destructor, closes nothing twice.
void TcpLine::stop() {
  if (running_) {
    running_ = false;
    wake();
  }
  if (thread_.joinable()) thread_.join();
  closeConnection();
  for (int* fd : {&listener_, &terminal_, &wakeRead_, &wakeWrite_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// The pipe is non-blocking, so a full pipe drops the byte instead of blocking. One pending byte is
// enough, because serve drains them all at once.
void TcpLine::wake() {
  const char byte = 'x';
  [[maybe_unused]] auto n = write(wakeWrite_, &byte, 1);
}

// Returns after at most 500 waits of 2 ms, about one second, even if serve has not cleared the
// flag by then.
void TcpLine::drop() {
  dropWanted_ = true;
  wake();
  // Done when the server thread has closed it, so the caller's next step
  // (a refuse, a release) comes after the cable is out.
  for (int i = 0; i < 500 && dropWanted_; ++i) usleep(2000);
}

// refuseWanted_ holds 1 to refuse, 0 to accept again, and -1 for no request; serve sets it back to
// -1 once handled.
void TcpLine::refuse(bool on) {
  refuseWanted_ = on ? 1 : 0;
  wake();
  for (int i = 0; i < 500 && refuseWanted_ >= 0; ++i) usleep(2000);
}

void TcpLine::closeConnection() {
  const int fd = connection_.exchange(-1);
  if (fd >= 0) close(fd);
}

// Each turn first carries out pending drop and refuse requests, then polls for up to a second. The
// third slot holds the connection when there is one, otherwise the listener, so a second client is
// not accepted while one is connected.
void TcpLine::serve() {
  std::uint8_t buf[512];
  while (running_) {
    if (dropWanted_) {
      closeConnection();
      dropWanted_ = false;
    }
    if (const int wanted = refuseWanted_.load(); wanted >= 0) {
      // Closing the listener makes new clients fail to connect rather than wait in a backlog; a
      // connection already under way is left open.
      if (wanted == 1 && listener_ >= 0) {
        close(listener_);
        listener_ = -1;
      } else if (wanted == 0 && listener_ < 0) {
        try {
          listen();
        } catch (const std::exception&) {
          // The port is taken meanwhile; try again at the next wake-up.
        }
      }
      refuseWanted_ = -1;
    }
    // Read once, so the poll set, the forwarding of terminal bytes and the recv below all use the
    // same descriptor within this turn.
    const int connection = connection_;
    // poll ignores an entry whose fd is negative, so with neither listener nor connection only the
    // pipe and the terminal are watched.
    pollfd fds[3] = {{wakeRead_, POLLIN, 0}, {terminal_, POLLIN, 0}, {-1, POLLIN, 0}};
    if (connection >= 0) {
      fds[2].fd = connection;
    } else if (listener_ >= 0) {
      fds[2].fd = listener_;
    }
    // Without a listener or connection, look again now and then: a refuse
    // may end by a control line only, which wakes us anyway.
    if (poll(fds, 3, 1000) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Reading stops when the empty non-blocking pipe returns -1, so all wake-ups sent since the
    // last turn are consumed together.
    if (fds[0].revents != 0) {
      char sink[64];
      while (read(wakeRead_, sink, sizeof sink) > 0) {
      }
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t n = read(terminal_, buf, sizeof buf);
      // With nobody connected the reply has nowhere to go.
      if (n > 0 && connection >= 0) writeAll(connection, buf, static_cast<std::size_t>(n), true);
    }
    if (fds[2].fd < 0 || fds[2].revents == 0) continue;
    if (connection < 0) {
      // The accepted socket is non-blocking, which is why writeAll handles EAGAIN and the recv
      // below can return EAGAIN. TCP_NODELAY sends short replies at once instead of holding them
      // back to merge.
      const int accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (accepted < 0) continue;
      const int yes = 1;
      setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      // A new client starts clean: nothing of the last one's exchange.
      tcflush(terminal_, TCIOFLUSH);
      connection_ = accepted;
      continue;
    }
    // A return of 0 means the client closed its side. EAGAIN or EINTR keep the connection, and any
    // other error closes it.
    const ssize_t n = recv(connection, buf, sizeof buf, 0);
    if (n > 0) {
      writeAll(terminal_, buf, static_cast<std::size_t>(n), false);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      closeConnection();  // the client went: the next one may come
    }
  }
}

// Returns true for any text starting with "net-", filling error when the text is not one of the
// three exact forms. For example, "net-dropx" or "net-refuse  on" with two spaces produce the
// error text. false means the line is not a network line at all.
bool applyNetControlLine(TcpLine& line, const std::string& text, std::string& error) {
  error.clear();
  if (text == "net-drop") {
    line.drop();
    return true;
  }
  if (text == "net-refuse on" || text == "net-refuse off") {
    line.refuse(text == "net-refuse on");
    return true;
  }
  if (text.rfind("net-", 0) == 0) {
    error = "unknown network line '" + text + "' (net-drop, net-refuse on|off)";
    return true;
  }
  return false;
}

const char* const kNetControlHelp =
    "  net-drop            (with --listen) end the TCP connection under way, as a\n"
    "                      pulled cable or a restarted device server does\n"
    "  net-refuse on|off   (with --listen) refuse new connections, or take them again\n";

}  // namespace fpsim
