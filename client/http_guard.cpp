#include "http_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace veltar::client {
namespace {

using SteadyClock = std::chrono::steady_clock;

// One connection as the pool and its neighbours see it.
struct Connection {
    int fd = -1;
    SteadyClock::time_point requestStart;  // since when its current request is awaited
    bool waiting = false;                  // blocked for bytes from the peer
    bool evicted = false;
};

// The names of the headers the request being read on this thread gave with
// an empty value. cpp-httplib leaves such headers out of Request::headers, so
// `Idempotency-Key:` would look like no key at all; the stream that reads
// the head notes them here, and the request's handlers (on the same thread)
// ask HeaderGivenEmpty.
thread_local std::vector<std::string> tEmptyHeaders;

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int MillisecondsUntil(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

}  // namespace

struct GuardedServer::Shared {
    std::mutex mutex;
    std::set<Connection*> connections;
    std::size_t evictions = 0;

    // Closes the connection that has waited longest for its request (idle or
    // trickling), so that a new one gets its worker. One being answered (not
    // waiting for bytes) is never chosen. False when none can be.
    bool evictOne() {
        std::lock_guard<std::mutex> lock(mutex);
        // A connection that has just come has had no time to send its
        // request yet; it is never the one closed.
        const auto settled = SteadyClock::now() - std::chrono::milliseconds(200);
        Connection* oldest = nullptr;
        for (Connection* c : connections) {
            if (!c->waiting || c->evicted || c->requestStart > settled) continue;
            if (oldest == nullptr || c->requestStart < oldest->requestStart) oldest = c;
        }
        if (oldest == nullptr) return false;
        oldest->evicted = true;
        ++evictions;
        // Wakes its worker at once: the poll sees the end and the read fails.
        ::shutdown(oldest->fd, SHUT_RDWR);
        return true;
    }
};

namespace {

// A fixed pool; a connection that finds every worker taken makes room by
// closing the one that has waited longest for bytes.
class Pool : public httplib::TaskQueue {
public:
    Pool(std::size_t workers, std::size_t connections, std::shared_ptr<GuardedServer::Shared> shared)
        : shared_(std::move(shared)), connections_(connections) {
        for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
        reaper_ = std::thread([this] { reap(); });
    }
    ~Pool() override = default;

    void enqueue(std::function<void()> fn) override {
        bool full = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Newest first: under a flood of connections the latest one
            // (a till's poll among them) is served next instead of after
            // every connection the flood queued before it.
            jobs_.push_front(std::move(fn));
            full = busy_ + jobs_.size() > connections_;
        }
        cond_.notify_one();
        if (full) shared_->evictOne();
    }

    // While more connections are held than the bound, one waiting for bytes
    // is closed for each of them every tenth of a second: the ones that have
    // only just come are spared by evictOne, so a flood of new connections
    // is thinned out here rather than at once.
    void reap() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            reapCond_.wait_for(lock, std::chrono::milliseconds(100));
            const std::size_t wanted = busy_ + jobs_.size() > connections_
                                           ? busy_ + jobs_.size() - connections_
                                           : 0;
            lock.unlock();
            for (std::size_t i = 0; i < wanted && shared_->evictOne(); ++i) {
            }
            lock.lock();
        }
    }

    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        cond_.notify_all();
        reapCond_.notify_all();
        for (std::thread& t : threads_) t.join();
        reaper_.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                cond_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;  // stopping, nothing left
                fn = std::move(jobs_.front());
                jobs_.pop_front();
                ++busy_;
            }
            fn();
            std::lock_guard<std::mutex> lock(mutex_);
            --busy_;
        }
    }

    std::shared_ptr<GuardedServer::Shared> shared_;
    std::mutex mutex_;
    std::condition_variable cond_;
    std::condition_variable reapCond_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::thread reaper_;
    std::size_t connections_;
    std::size_t busy_ = 0;
    bool stopping_ = false;
};

// The socket as cpp-httplib reads one request from it: every read waits at
// most until the request's deadline, and no more than `budget` bytes are
// handed over for one request.
class GuardedStream : public httplib::Stream {
public:
    GuardedStream(Connection& connection, GuardedServer::Shared& shared, const GuardLimits& limits,
                  std::size_t budget)
        : c_(connection), shared_(shared), limits_(limits), budget_(std::min(budget, limits.headBytes)),
          wholeBudget_(budget) {
        deadline_ = c_.requestStart + limits_.idle;
        tEmptyHeaders.clear();
    }

    bool is_readable() const override { return true; }  // read() does the waiting

    bool is_writable() const override {
        pollfd p{c_.fd, POLLOUT, 0};
        return ::poll(&p, 1, static_cast<int>(limits_.send.count())) > 0 && (p.revents & POLLOUT) != 0;
    }

    ssize_t read(char* ptr, std::size_t size) override {
        if (received_ >= budget_) {
            overBudget_ = true;
            return -1;
        }
        size = std::min(size, budget_ - received_);
        for (;;) {
            const int wait = MillisecondsUntil(deadline_);
            if (wait == 0) return -1;
            pollfd p{c_.fd, POLLIN, 0};
            setWaiting(true);
            const int ready = ::poll(&p, 1, wait);
            setWaiting(false);
            if (evicted()) return -1;
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return -1;  // the request's time is up
            const ssize_t n = ::recv(c_.fd, ptr, size, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n > 0 && received_ == 0) {
                // From its first byte a request has `receive` to arrive whole.
                deadline_ = SteadyClock::now() + limits_.receive;
            }
            if (n > 0) {
                received_ += static_cast<std::size_t>(n);
                noteHead(ptr, static_cast<std::size_t>(n));
            }
            return n;
        }
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            pollfd p{c_.fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(limits_.send.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return -1;
            const ssize_t n = ::send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n < 0) return -1;
            done += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(done);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return c_.fd; }

    bool failed() const { return overBudget_ || evicted(); }

private:
    // Until the blank line that ends the head, only `headBytes` are taken
    // (a flood of headers stops there); after it the body's share as well.
    void noteHead(const char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n && !headEnded_; ++i) {
            tail_ = (tail_ << 8) | static_cast<unsigned char>(bytes[i]);
            if ((tail_ & 0xFFFFFFFFu) == 0x0D0A0D0Au) {
                headEnded_ = true;
                budget_ = wholeBudget_;
            }
            if (bytes[i] == '\n') {
                noteHeaderLine();
                line_.clear();
            } else {
                line_.push_back(bytes[i]);  // the head's budget bounds it
            }
        }
    }
    // A header line whose value is empty or only blanks: its name is kept
    // for HeaderGivenEmpty. The request line comes first and is passed over.
    void noteHeaderLine() {
        if (lines_++ == 0) return;
        const std::size_t colon = line_.find(':');
        if (colon == std::string::npos || colon == 0) return;
        const std::size_t value = line_.find_first_not_of(" \t\r", colon + 1);
        if (value == std::string::npos) tEmptyHeaders.push_back(line_.substr(0, colon));
    }
    void setWaiting(bool on) {
        std::lock_guard<std::mutex> lock(shared_.mutex);
        c_.waiting = on;
    }
    bool evicted() const {
        std::lock_guard<std::mutex> lock(shared_.mutex);
        return c_.evicted;
    }
    void address(bool remote, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        sockaddr* a = reinterpret_cast<sockaddr*>(&addr);
        if ((remote ? ::getpeername(c_.fd, a, &length) : ::getsockname(c_.fd, a, &length)) != 0) return;
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<sockaddr_in*>(&addr);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            port = ntohs(in6->sin6_port);
        }
        ip = text;
    }

    Connection& c_;
    GuardedServer::Shared& shared_;
    const GuardLimits& limits_;
    std::size_t budget_;
    std::size_t wholeBudget_;
    std::size_t received_ = 0;
    unsigned long long tail_ = 0;
    bool headEnded_ = false;
    std::string line_;
    std::size_t lines_ = 0;
    SteadyClock::time_point deadline_;
    bool overBudget_ = false;
};

}  // namespace

GuardedServer::GuardedServer(GuardLimits limits)
    : limits_(limits), shared_(std::make_shared<Shared>()) {
    new_task_queue = [limits = limits_, shared = shared_] {
        return new Pool(std::max(limits.workers, limits.connections), limits.connections, shared);
    };
    // Decompression is never asked for (compressed bodies are refused before
    // they are read); these keep the library's own per-read waits from
    // being longer than the request's whole bound.
    set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.receive).count());
    set_write_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.send).count());
}

GuardedServer::~GuardedServer() = default;

void GuardedServer::widenListenQueue() {
    if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, 1024);
}

std::size_t GuardedServer::evictions() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->evictions;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    Connection connection;
    connection.fd = sock;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->connections.insert(&connection);
    }
    // The body bound holds for every transfer coding: a chunked body is cut
    // off at the same number of bytes as one with a Content-Length.
    const std::size_t budget = payload_max_length_ + limits_.headBytes;
    bool ok = true;
    for (std::size_t left = keep_alive_max_count_; left > 0 && is_running(); --left) {
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            connection.requestStart = SteadyClock::now();
        }
        GuardedStream stream(connection, *shared_, limits_, budget);
        bool closed = false;
        ok = process_request(stream, left == 1, closed, nullptr);
        if (!ok || closed || stream.failed()) break;
    }
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->connections.erase(&connection);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

bool HeaderGivenEmpty(std::string_view name) {
    return std::any_of(tEmptyHeaders.begin(), tEmptyHeaders.end(),
                       [&](const std::string& given) { return SameNameIgnoringCase(given, name); });
}

bool ValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned int code;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::optional<HeadProblem> CheckRequestHead(const httplib::Request& req, const GuardLimits& limits) {
    if (req.headers.size() > limits.maxHeaders) {
        return HeadProblem{431, "headers",
                           "more than " + std::to_string(limits.maxHeaders) + " header lines"};
    }
    if (!ValidUtf8(req.target) || !ValidUtf8(req.path)) {
        return HeadProblem{400, "path", "the path or query is not valid UTF-8"};
    }
    for (const auto& [name, value] : req.params) {
        if (!ValidUtf8(name) || !ValidUtf8(value)) {
            return HeadProblem{400, "query", "a query parameter is not valid UTF-8"};
        }
    }
    for (const auto& [name, value] : req.headers) {
        if (!ValidUtf8(name)) return HeadProblem{400, "headers", "a header name is not valid UTF-8"};
        if (!ValidUtf8(value)) return HeadProblem{400, name, "the value is not valid UTF-8"};
    }
    // A compressed body would be inflated before any bound could hold: a few
    // kilobytes become gigabytes. The service's callers send plain JSON.
    const std::string encoding = req.get_header_value("Content-Encoding");
    if (!encoding.empty() && encoding != "identity") {
        return HeadProblem{415, "Content-Encoding", "compressed bodies are not taken; send plain JSON"};
    }
    const std::string transfer = req.get_header_value("Transfer-Encoding");
    if (!transfer.empty() && transfer != "chunked") {
        return HeadProblem{400, "Transfer-Encoding", "only chunked is taken"};
    }
    return std::nullopt;
}

}  // namespace veltar::client
