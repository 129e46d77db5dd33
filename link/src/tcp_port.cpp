#include "tcp_port.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "deadline_wait.h"
#include "posix_serial_port.h"

namespace kordal {

namespace {

bool allDigits(const std::string& text) {
  if (text.empty() || text.size() > 5) {
    return false;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

void setOption(int fd, int level, int name, int value) {
  (void)::setsockopt(fd, level, name, &value, sizeof value);
}

// Waits for a non-blocking connect to finish; 0 or the errno it ended with.
int finishConnect(int fd, long long deadline_ms) {
  if (waitUntil(fd, POLLOUT, deadline_ms) == 0) {
    return ETIMEDOUT;
  }
  int failure = 0;
  socklen_t size = sizeof failure;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) {
    return errno;
  }
  return failure;
}

}  // namespace

bool isTcpPath(const std::string& path) { return path.rfind(kTcpPrefix, 0) == 0; }

bool parseTcpPath(const std::string& path, std::string& host, std::string& port) {
  if (!isTcpPath(path)) {
    return false;
  }
  const std::string rest = path.substr(std::char_traits<char>::length(kTcpPrefix));
  std::size_t colon;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      return false;
    }
    host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = rest.rfind(':');
    if (colon == std::string::npos) {
      return false;
    }
    host = rest.substr(0, colon);
    // An IPv6 address without brackets cannot be told from its port.
    if (host.find(':') != std::string::npos) {
      return false;
    }
  }
  port = rest.substr(colon + 1);
  if (host.empty() || !allDigits(port)) {
    return false;
  }
  const long number = std::strtol(port.c_str(), nullptr, 10);
  return number >= 1 && number <= 65535;
}

std::unique_ptr<TcpPort> TcpPort::open(const std::string& path, int& error) {
  std::string host;
  std::string port;
  if (!parseTcpPath(path, host, port)) {
    error = serialErrorCode(EINVAL);
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    error = serialErrorCode(EHOSTUNREACH);
    return nullptr;
  }
  // One deadline for every address the name gives, so a name with several
  // dead addresses still answers within the bound.
  const long long deadline = steadyNowMs() + kConnectTimeoutMilliseconds;
  int last_error = ECONNREFUSED;
  int fd = -1;
  for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
    fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                  address->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    int outcome = 0;
    if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
      outcome = errno == EINPROGRESS ? finishConnect(fd, deadline) : errno;
    }
    if (outcome == 0) {
      break;
    }
    last_error = outcome;
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    error = serialErrorCode(last_error);
    return nullptr;
  }
  // A request frame is a few bytes and waits for its answer: sent at once,
  // not held back to be merged with more.
  setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds);
  setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
  setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveCount);
  error = 0;
  return std::unique_ptr<TcpPort>(new TcpPort(fd));
}

TcpPort::~TcpPort() { close(); }

bool TcpPort::waitReady(short events, long long deadline_ms) {
  // A reset or closed connection with nothing left to read ends the wait at
  // once; the read or write that follows finds out which.
  return (waitUntil(fd_, events, deadline_ms) & (events | POLLHUP | POLLERR)) != 0;
}

bool TcpPort::write(const std::uint8_t* bytes, std::size_t count) {
  if (fd_ < 0 || broken_) {
    return false;
  }
  const long long deadline = steadyNowMs() + timeout_seconds_ * 1000LL;
  std::size_t done = 0;
  while (done < count) {
    // MSG_NOSIGNAL: a peer gone away must fail the write, not kill the
    // process that loaded the library with SIGPIPE.
    ssize_t n = ::send(fd_, bytes + done, count - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      broken_ = true;
      return false;
    }
    if (!waitReady(POLLOUT, deadline)) {
      return false;
    }
  }
  return true;
}

std::size_t TcpPort::read(std::uint8_t* bytes, std::size_t count) {
  if (fd_ < 0 || broken_) {
    return 0;
  }
  const long long deadline = steadyNowMs() + timeout_seconds_ * 1000LL;
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::recv(fd_, bytes + done, count - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      broken_ = true;  // closed or reset by the peer: nothing more will come
      break;
    }
    if (!waitReady(POLLIN, deadline)) {
      break;
    }
  }
  return done;
}

void TcpPort::discardInput() {
  if (fd_ < 0 || broken_) {
    return;
  }
  std::uint8_t sink[512];
  for (;;) {
    ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
    if (n > 0) {
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // The end of the stream here means the peer closed while the port was
    // idle: found before anything is written, so the next request is not
    // sent into a connection that cannot answer.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      broken_ = true;
    }
    return;
  }
}

int TcpPort::close() {
  if (fd_ < 0) {
    return serialErrorCode(EBADF);
  }
  int result = ::close(fd_) == 0 ? 0 : serialErrorCode(errno);
  fd_ = -1;
  return result;
}

std::unique_ptr<SerialPort> openTransport(const std::string& path, int& error) {
  if (isTcpPath(path)) {
    return TcpPort::open(path, error);
  }
  return PosixSerialPort::open(path, error);
}

}  // namespace kordal
