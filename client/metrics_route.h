// GET /metrics: the bridge's Prometheus metrics as the bridge last wrote them
// (Veltar.metrics in its directory). The service adds nothing of its own, so
// the names are those of the bridge's textfile; a text that is old says so
// by its veltar2000_metrics_updated_timestamp_seconds.
#pragma once

#include <optional>
#include <string>

namespace httplib {
class Server;
}

namespace veltar::client {

// The file the bridge keeps its metrics in.
inline constexpr const char* kMetricsFile = "Veltar.metrics";
// More than the bridge ever writes (a few KiB); a larger file is not its.
inline constexpr long kMetricsMaxBytes = 256 * 1024;

// The file's text: an ordinary file under exactly that name, not a link,
// read with a bound. Nothing when absent, odd or too large.
std::optional<std::string> ReadMetricsFile(const std::string& bridgeDirectory);

void RegisterMetricsRoute(httplib::Server& server, const std::string& bridgeDirectory);

}  // namespace veltar::client
