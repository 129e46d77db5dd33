/*
 * Plays the fiscal printer for the library tests: builds request and reply frames and answers the
 * library from a background thread. The constructor opens a pseudo-terminal or a loopback TCP
 * listener and then starts run(), which reads bytes, cuts them into frames by their length byte,
 * records each frame and has answer() write the next scripted reply, corrupted if the script asks
 * for it. The test thread and the peer thread share requests_, answered_ and script_ under mutex_.
 * They signal each other through the atomics master_, drop_, refuse_ and stop_.
 */
#include "printer_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace kordal::testing {

namespace {

// Adds the bytes in [from, to) and keeps the low 16 bits; for example 0x0C, 0x05 and 0x21 sum to
// 0x0032.
std::uint16_t sumOf(const Bytes& bytes, std::size_t from, std::size_t to) {
  unsigned sum = 0;
  for (std::size_t i = from; i < to; ++i) {
    sum += bytes[i];
  }
  return static_cast<std::uint16_t>(sum);
}

// The checksum goes low byte first, then high byte.
void appendSum(Bytes& frame, std::uint16_t sum) {
  frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(sum >> 8));
}

}  // namespace

Bytes replyFrame(std::uint8_t sequence, std::uint8_t command, const Bytes& status,
                 const Bytes& data) {
  // The length byte counts the sequence, the eight status bytes, the command and the data, so with
  // the default two data bytes it is 12. The whole frame is then length + 5 = 17 bytes.
  Bytes frame{0x01, static_cast<std::uint8_t>(10 + data.size()), sequence};
  frame.reserve(data.size() + 15);
  frame.insert(frame.end(), status.begin(), status.end());
  frame.push_back(command);
  frame.insert(frame.end(), data.begin(), data.end());
  // The checksum covers everything after the start byte, from the length byte through the last
  // data byte.
  appendSum(frame, sumOf(frame, 1, frame.size()));
  frame.push_back(0x03);
  return frame;
}

Bytes requestFrame(std::uint8_t sequence, std::uint8_t command, const Bytes& payload) {
  // The length counts the sequence and command plus the payload; a one-byte payload gives length 3
  // and an 8-byte frame, again length + 5.
  Bytes frame{0x01, static_cast<std::uint8_t>(payload.size() + 2), sequence, command};
  frame.reserve(payload.size() + 7);
  frame.insert(frame.end(), payload.begin(), payload.end());
  appendSum(frame, sumOf(frame, 1, frame.size()));
  frame.push_back(0x03);
  return frame;
}

PrinterPeer::PrinterPeer(Transport transport) : transport_(transport) {
  if (transport_ == Transport::Tcp) {
    // The address is left at port 0, so bind picks a free port and getsockname reads it back into
    // the path.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("no TCP listener on 127.0.0.1");
    }
    listener_ = listener;
    slave_path_ = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // The thread starts only after every field it reads is set.
    thread_ = std::thread([this] { run(); });
    return;
  }
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    throw std::runtime_error("no pseudo-terminal name");
  }
  slave_path_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY);
  if (slave_ < 0) {
    throw std::runtime_error("cannot open pseudo-terminal slave");
  }
  // Raw from the start, so nothing the peer writes is echoed back to it.
  termios raw{};
  tcgetattr(slave_, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave_, TCSANOW, &raw);
  thread_ = std::thread([this] { run(); });
}

// run() checks stop_ at least every 20 ms, so join returns promptly; the descriptors are closed
// only after that, so the thread never uses a closed one.
PrinterPeer::~PrinterPeer() {
  stop_ = true;
  thread_.join();
  for (int fd : {slave_, master_.load(), listener_.load()}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

bool PrinterPeer::waitConnections(int count) const {
  // 1000 tries of 2 ms bound the wait to about two seconds.
  for (int tries = 0; tries < 1000 && connections_ < count; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return connections_ >= count;
}

// Only the peer thread clears drop_, after it has closed the connection, so on return the close
// has happened.
void PrinterPeer::dropConnection() {
  drop_ = true;
  while (drop_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void PrinterPeer::refuse() {
  refuse_ = true;
  while (refuse_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool PrinterPeer::tendConnection(Bytes& pending) {
  // Drop, then refuse, then accept: a drop and a refuse requested together both take effect before
  // any new connection is taken.
  if (drop_) {
    if (master_ >= 0) {
      ::close(master_);
      master_ = -1;
    }
    pending.clear();
    drop_ = false;
  }
  if (refuse_) {
    if (listener_ >= 0) {
      ::close(listener_);
      listener_ = -1;
    }
    refuse_ = false;
  }
  if (listener_ >= 0) {
    pollfd entry{listener_, POLLIN, 0};
    // Poll the listener without waiting while a connection is served.
    if (::poll(&entry, 1, master_ >= 0 ? 0 : 20) > 0) {
      const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        // The library opened the port again: the newer connection is the
        // one it talks on.
        if (master_ >= 0) {
          ::close(master_);
        }
        master_ = accepted;
        // Bytes still pending belonged to the old connection and must not be joined to the new
        // one.
        pending.clear();
        ++connections_;
      }
    }
  } else if (master_ < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return master_ >= 0;
}

void PrinterPeer::attachAs(int port) const {
  setenv(("KORDAL_COM" + std::to_string(port)).c_str(), slave_path_.c_str(), 1);
}

void PrinterPeer::script(std::vector<Answer> answers) {
  std::lock_guard lock(mutex_);
  // Replaces whatever is left of an earlier script rather than appending to it.
  script_.assign(answers.begin(), answers.end());
}

std::vector<Bytes> PrinterPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void PrinterPeer::waitIdle() const {
  std::unique_lock lock(mutex_);
  // answered_ rises only after the reply is written, so this returns only once each reply has been
  // sent or deliberately withheld.
  idle_.wait(lock, [this] { return answered_ == requests_.size(); });
}

termios PrinterPeer::slaveSettings() const {
  if (transport_ != Transport::Pty) {
    throw std::logic_error("line settings exist only on a pseudo-terminal");
  }
  termios settings{};
  tcgetattr(slave_, &settings);
  return settings;
}

void PrinterPeer::setSlaveSettings(const termios& settings) const {
  tcsetattr(slave_, TCSANOW, &settings);
}

void PrinterPeer::inject(const Bytes& bytes) const { writeAll(bytes); }

int PrinterPeer::pendingInput() const {
  if (transport_ != Transport::Pty) {
    throw std::logic_error("the input queue is seen only on a pseudo-terminal");
  }
  int count = -1;
  ioctl(slave_, FIONREAD, &count);
  return count;
}

void PrinterPeer::writeAll(const Bytes& bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // master_ is read again on each pass, so a hang-up during answer() stops the write instead of
    // using a closed descriptor.
    const int fd = master_;
    if (fd < 0) {
      return;
    }
    ssize_t n = transport_ == Transport::Tcp
                    ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                    : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
  }
}

void PrinterPeer::run() {
  Bytes pending;
  while (!stop_) {
    if (transport_ == Transport::Tcp && !tendConnection(pending)) {
      continue;
    }
    pollfd entry{master_, POLLIN, 0};
    // POLLHUP also wakes the loop, so that the read returns 0 and the library's close is seen on
    // TCP.
    if (::poll(&entry, 1, 20) <= 0 || (entry.revents & (POLLIN | POLLHUP)) == 0) {
      continue;
    }
    std::uint8_t chunk[512];
    ssize_t n = ::read(master_, chunk, sizeof chunk);
    // On the pseudo-terminal a failed or empty read is simply retried; the held-open slave keeps
    // this from being a hang-up.
    if (n <= 0) {
      if (transport_ == Transport::Tcp && n == 0) {
        // The library closed its end: wait for the next connection.
        ::close(master_);
        master_ = -1;
        pending.clear();
      }
      continue;
    }
    pending.insert(pending.end(), chunk, chunk + n);
    // Whole frames only: start, length, then length + 3 more bytes.
    while (pending.size() >= 2 && pending.size() >= std::size_t{pending[1]} + 5) {
      const std::size_t size = std::size_t{pending[1]} + 5;
      Bytes frame(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
      {
        std::lock_guard lock(mutex_);
        // The request is recorded before answering, so a delayed answer is already counted by
        // requests().
        requests_.push_back(frame);
      }
      answer(frame[2], frame[3]);
      {
        std::lock_guard lock(mutex_);
        ++answered_;
      }
      idle_.notify_all();
      // A Hangup or Reset answer closes the connection mid-loop.
      if (master_ < 0) {
        pending.clear();  // hung up: what followed went with the connection
      }
    }
  }
}

void PrinterPeer::answer(std::uint8_t sequence, std::uint8_t command) {
  // With an empty script the default Answer gives a correct reply with the default status and
  // data.
  Answer next;
  {
    std::lock_guard lock(mutex_);
    if (!script_.empty()) {
      next = script_.front();
      script_.pop_front();
    }
  }
  if (next.delay.count() > 0) {
    // The delay holds up the peer thread, so later requests also wait.
    std::this_thread::sleep_for(next.delay);
  }
  Bytes reply = replyFrame(sequence, command, next.status, next.data);
  switch (next.fault) {
    case Fault::None:
      break;
    case Fault::WrongChecksum:
      // size() - 3 is the low checksum byte, size() - 2 the high one, and back() the end byte.
      reply[reply.size() - 3] ^= 0x01;
      break;
    case Fault::WrongChecksumHigh:
      reply[reply.size() - 2] ^= 0x01;
      break;
    case Fault::WrongSequence:
      // The uint8_t cast wraps sequence 0xFF round to 0x00.
      reply = replyFrame(static_cast<std::uint8_t>(sequence + 1), command, next.status, next.data);
      break;
    case Fault::WrongCommand:
      reply = replyFrame(sequence, static_cast<std::uint8_t>(command + 1), next.status, next.data);
      break;
    case Fault::MissingEnd:
      reply.back() = 0x04;
      break;
    case Fault::Overlong:
      // The byte goes in just before the checksum, after the sum was taken, so neither the length
      // byte nor the checksum accounts for it.
      reply.insert(reply.end() - 3, 0x55);
      break;
    case Fault::Truncated:
      // Removes the high checksum byte and the end byte.
      reply.resize(reply.size() - 2);
      break;
    case Fault::BadStart:
      reply[0] = 0x02;
      break;
    case Fault::StartOnly:
      reply.resize(1);
      break;
    case Fault::ShortLength: {
      // Sequence and four bytes, correctly summed and ended.
      reply = {0x01, 0x05, sequence, 0x00, 0x00, 0x00, 0x00};
      appendSum(reply, sumOf(reply, 1, reply.size()));
      reply.push_back(0x03);
      break;
    }
    case Fault::Silence:
      reply.clear();
      break;
    case Fault::Hangup:
    case Fault::Reset: {
      if (next.fault == Fault::Reset) {
        // A zero linger time makes close send a reset instead of an orderly end.
        const linger abort{1, 0};  // close with a reset, not an orderly end
        ::setsockopt(master_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      }
      ::close(master_);
      master_ = -1;
      // Cleared as well, so nothing is written for either fault; writeAll also finds master_ at
      // -1.
      reply.clear();
      break;
    }
  }
  // For Silence the reply is empty and nothing is written.
  writeAll(reply);
}

}  // namespace kordal::testing
