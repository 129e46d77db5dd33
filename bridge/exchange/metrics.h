// The bridge's Prometheus metrics: what STARE.TXT tells, and what the
// bridge counted of its work since it started, in the Prometheus text
// format, on two roads with the same names:
//
//  - Veltar.metrics in the bridge directory, always, which veltar2000-http
//    serves as GET /metrics;
//  - veltar2000.prom in the directory named by Conf.ini's DirectorMetrici
//    (off when absent), for node_exporter's textfile collector.
//
// Both are written when PublishStatus runs and something in them other than
// the time changed, or when the last write is kMetricsRefreshSeconds old, so
// an idle bridge writes them twice a minute and a busy one once per change.
// Nothing here asks the printer anything. Names and labels are listed in
// docs/FLEET.md.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/context.h"

namespace veltar {

inline constexpr const char* kMetricsFile = "Veltar.metrics";
inline constexpr const char* kTextfileName = "veltar2000.prom";
inline constexpr int kMetricsRefreshSeconds = 30;

// What STARE.TXT says at this moment, in its own words, as PublishStatus
// composed it.
struct StatusSummary {
    bool tradingOn = false;
    // Why trading is off, in few words: program_ended, starting,
    // service_menu, error, day_24h, stopped; empty while it is on.
    std::string tradingOffReason;
    // The line systemd shows (the tray tip's second line).
    std::string tradingLine;
    std::string printer;        // answers, no_answer, unknown
    std::string paper;          // ok, near_end, out, jam, unknown
    std::string cover;          // closed, open, unknown
    std::string fiscalMemory;   // ok, nearly_full, full, unknown
    std::string display;        // ok, missing, unknown
    std::string dayEndReport;   // not_due, due_soon, overdue, unknown
    std::optional<DateTime> dayBlockAt;
};

// The reasons, paper, ... states each metric lists (every value always
// appears, 1 for the one that holds).
extern const std::vector<std::string> kTradingOffReasons;

// A request file is taken up by the tick; the one before it, if any, ended.
void NoteRequestTaken(Context& ctx, const std::string& name);
// The request under way ended (the tick's requests are over).
void NoteRequestEnded(Context& ctx);
// A fiscal receipt of a sale was closed by this bridge.
void NoteReceiptPrinted(Context& ctx);
// The sale under way was answered (BON.TXT) and its request removed.
void NoteSaleDone(Context& ctx);
// A sale was taken up again from its durable record after an interruption.
void NoteSaleResumed(Context& ctx);

// The whole text for the moment given: `unixNow` is the real time, in
// seconds since the epoch, that stamps the text.
std::string MetricsText(const Context& ctx, const StatusSummary& summary, double unixNow);

// Writes both files when due (see above). Never throws: a failure is logged
// once until it changes, and the next publication tries again.
void PublishMetrics(Context& ctx, const StatusSummary& summary) noexcept;

}  // namespace veltar
