#include "metrics_route.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <httplib.h>

namespace veltar::client {

std::optional<std::string> ReadMetricsFile(const std::string& bridgeDirectory) {
    // Anybody of the bridge's group may put a link or a FIFO here: neither
    // is followed nor waited on.
    const int fd = ::open((bridgeDirectory + "/" + kMetricsFile).c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMetricsMaxBytes) {
        std::string bytes;
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                bytes.clear();
                break;
            }
            if (n == 0) {
                text = std::move(bytes);
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
            // A file that grew while read is not the bridge's.
            if (bytes.size() > static_cast<std::size_t>(kMetricsMaxBytes)) break;
        }
    }
    ::close(fd);
    return text;
}

void RegisterMetricsRoute(httplib::Server& server, const std::string& bridgeDirectory) {
    server.Get("/metrics", [bridgeDirectory](const httplib::Request&, httplib::Response& res) {
        const std::optional<std::string> text = ReadMetricsFile(bridgeDirectory);
        if (!text) {
            // The scrape fails (up is 0): no bridge has written its metrics.
            res.status = 503;
            res.set_content("no metrics: the bridge has not written " + std::string(kMetricsFile) +
                                " in " + bridgeDirectory + "\n",
                            "text/plain; charset=utf-8");
            return;
        }
        res.set_content(*text, "text/plain; version=0.0.4; charset=utf-8");
    });
}

}  // namespace veltar::client
