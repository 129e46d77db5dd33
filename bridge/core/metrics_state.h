// What the bridge counts about its own work for its Prometheus metrics
// (bridge/exchange/metrics.h): counters since the program started, the time
// of each sale from pickup to done, and what the metrics files last held.
// Kept inside StatusState; written by the notes of the command and exchange
// layers and by the log writer.
#pragma once

#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datetime.h"
#include "prometheus_text.h"

namespace veltar {

// Upper bounds, in seconds, of the buckets of a sale's time from pickup to
// done: a quick sale takes well under a second on a real printer, a long
// receipt a few seconds, a sale that waited for paper or a printer minutes.
inline constexpr double kSaleSecondsBuckets[] = {0.25, 0.5, 1, 2, 3, 5, 10, 30, 60, 300};

struct MetricsCounters {
    uint64_t receiptsPrinted = 0;
    uint64_t salesRefused = 0;
    uint64_t saleRecoveries = 0;
    uint64_t portReopens = 0;
    uint64_t logLinesCollapsed = 0;
    // Requests taken up, by request file (as the interface names it) and
    // outcome ("ok", "error").
    std::map<std::pair<std::string, std::string>, uint64_t> requests;
    prometheus::Histogram saleSeconds{std::vector<double>(std::begin(kSaleSecondsBuckets),
                                                          std::end(kSaleSecondsBuckets))};

    // The request under way: its file, when it was taken up, ERR.TXT's count
    // then, and whether it ended in a receipt handed to the sales application.
    std::string request;
    std::chrono::steady_clock::time_point requestTakenAt{};
    uint64_t requestErrorSerial = 0;
    bool requestDone = false;

    // The last day-end report this run printed (the printer's own last one
    // is not asked for).
    std::optional<DateTime> lastDayEndReport;

    // What kind of stop the bridge's own reason is ("starting",
    // "service_menu"), for the trading reason label.
    std::string ownStopKind;

    // What the metrics text last written was made of, but the time, and when
    // (steady clock): an idle bridge rewrites its files only now and then.
    std::string writtenKey;
    std::optional<std::chrono::steady_clock::time_point> writtenAt;
    // The textfile directory's last failure, logged once per change.
    std::string textfileFailure;
};

}  // namespace veltar
