// A stand-in for systemd's notification socket, for the watchdog test: binds
// a unix datagram socket at PATH and writes every message it receives as one
// line "<milliseconds since start> <message>" to standard output, until
// SECONDS have passed.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: notify_listener PATH SECONDS\n");
        return 2;
    }
    const std::string path = argv[1];
    const int seconds = std::atoi(argv[2]);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return 2;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::unlink(path.c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("notify_listener");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) break;
        pollfd p{fd, POLLIN, 0};
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
        if (::poll(&p, 1, left) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) continue;
        const long long at = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        std::printf("%lld %.*s\n", at, static_cast<int>(n), buffer);
        std::fflush(stdout);
    }
    ::unlink(path.c_str());
    return 0;
}
