// The HTTP server of veltar2000-http, held against any local user: the port
// on 127.0.0.1 is open to every account of the machine, so no connection may
// hold a worker for long, take memory without bound, or keep a sale or a
// status request from being served.
//
// cpp-httplib reads a request through a Stream; this server gives it one
// that bounds the time to receive each request (in total, from its first
// byte, not per read), the bytes of a request (head and body together,
// whatever the transfer coding), and the wait for a request on a kept
// connection. Every connection gets a worker of a fixed pool at once (a
// thread costs little while it waits); when more connections are held than
// the bound, the one that has waited longest for bytes (idle or trickling)
// is closed to make room. One that is being answered is never closed.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veltar::client {

struct GuardLimits {
    std::size_t connections = 256;                  // held at once; beyond, the longest waiting is closed
    std::size_t workers = 320;                      // threads: the connections held and room for newcomers
    std::chrono::milliseconds idle{5000};           // a kept connection waiting for its next request
    std::chrono::milliseconds receive{5000};        // a whole request, from its first byte
    std::chrono::milliseconds send{5000};           // a peer that does not take the answer
    std::size_t headBytes = 16 * 1024;              // the request line and headers, besides the body
    std::size_t maxHeaders = 100;                   // header lines
};

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(GuardLimits limits = {});
    ~GuardedServer() override;

    const GuardLimits& limits() const { return limits_; }

    // Connections closed to make room for others, and requests cut off at
    // their bound (for the log and the tests).
    std::size_t evictions() const;

    // After binding: a listen queue deep enough for a burst of connections
    // (the library's own is five, and a dropped connection attempt costs its
    // peer a second before it tries again).
    void widenListenQueue();

    struct Shared;  // the connections and the pool share it

private:
    bool process_and_close_socket(socket_t sock) override;

    GuardLimits limits_;
    std::shared_ptr<Shared> shared_;
};

// True when the request being handled on this thread gave the header `name`
// (any case) with an empty or blank value. cpp-httplib drops such a header
// from Request::headers, which would make `Idempotency-Key:` the same as no
// key. Only meaningful inside a handler of a GuardedServer.
bool HeaderGivenEmpty(std::string_view name);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool ValidUtf8(std::string_view text);

// What is wrong with a request's head, before any route sees it: too many
// headers, a header, the path or the query that is not UTF-8, a compressed
// or otherwise encoded body. Nothing when it may go on; else the field and
// the message for a 4xx answer, with its status.
struct HeadProblem {
    int status = 400;
    std::string field;
    std::string message;
};
std::optional<HeadProblem> CheckRequestHead(const httplib::Request& req, const GuardLimits& limits);

}  // namespace veltar::client
