#include "metrics_route.h"

#include <httplib.h>

#include "core/safe_file.h"

namespace veltar::client {

std::optional<std::string> ReadMetricsFile(const std::string& bridgeDirectory) {
    // Anybody of the bridge's group may put a link, a FIFO or a huge file
    // here: none is followed, waited on or read past the bound.
    const safe_file::Directory directory(bridgeDirectory);
    if (!directory.ok()) return std::nullopt;
    return safe_file::ReadBounded(directory.fd(), kMetricsFile, kMetricsMaxBytes).content;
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
