/*
 * Turns the bridge's status summary and its counters since start into Prometheus text, and writes
 * that text to one or two files. The Note functions keep the counters in ctx.status.metrics while
 * the tick works: NoteRequestTaken opens a request, NoteSaleDone marks a sale answered, and
 * NoteRequestEnded counts it as ok or error and closes it. PublishMetrics builds a short key from
 * everything the body shows and compares it with the key it last wrote. It writes Body plus
 * TimeLines only when that key changed or the last write is kMetricsRefreshSeconds old. The key,
 * the write time and the last textfile failure are kept in the same counters between calls.
 */
#include "exchange/metrics.h"

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <utility>

#include "core/failure.h"
#include "core/file_names.h"
#include "core/log.h"
#include "core/outside_file.h"
#include "core/prometheus_text.h"

namespace veltar {

const std::vector<std::string> kTradingOffReasons = {
    "starting", "service_menu", "error", "day_24h", "stopped", "program_ended"};

namespace {

using prometheus::Exposition;
using prometheus::Type;
using SteadyClock = std::chrono::steady_clock;

// The request files by the short name the metrics give them, in the tick's
// order; every one is listed with both outcomes from the start, so a rate
// over them never starts from a missing series.
const std::pair<const char*, const char*> kRequestKinds[] = {
    {request_file::kDisplayText, "display_text"}, {request_file::kInterimReport, "x_report"},
    {request_file::kDrawer, "drawer"},            {request_file::kCash, "cash"},
    {request_file::kFunction, "function"},        {request_file::kDayEndReport, "z_report"},
    {request_file::kSale, "sale"},                {request_file::kNonFiscal, "non_fiscal"},
};
// The only two outcome labels NoteRequestEnded stores in m.requests, and the only two Body looks
// up, so each kind always yields exactly these two samples.
const char* const kOutcomes[] = {"ok", "error"};

// Linear search over the eight known request files; nullptr for any other name, which
// NoteRequestEnded uses to leave such a request uncounted.
const char* KindOf(const std::string& name) {
    for (const auto& [file, kind] : kRequestKinds) {
        if (name == file) return kind;
    }
    return nullptr;
}

// A moment of the shop's clock as seconds since the epoch, by the local
// time zone (the bridge's clock is local time).
double UnixSeconds(const DateTime& t) {
    // Zero-initialised so no field is left undefined, though mktime reads only the date and time
    // fields set below.
    std::tm parts{};
    parts.tm_year = t.year - 1900;
    parts.tm_mon = t.month - 1;
    parts.tm_mday = t.day;
    parts.tm_hour = t.hour;
    parts.tm_min = t.minute;
    parts.tm_sec = t.second;
    // -1 lets mktime decide daylight saving from the date itself, so a summer and a winter moment
    // both convert by the offset that held then.
    parts.tm_isdst = -1;
    return static_cast<double>(std::mktime(&parts));
}

// Everything but the lines that move with the clock alone.
std::string Body(const Context& ctx, const StatusSummary& s) {
    const StatusState& status = ctx.status;
    const MetricsCounters& m = status.metrics;
    Exposition e;
    e.gauge("veltar2000_build_info", "The bridge's version; always 1.", 1,
            {{"version", status.version}});
    e.gauge("veltar2000_trading_on",
            "1 while the bridge takes requests (trading on), 0 while trading is stopped.",
            s.tradingOn ? 1 : 0);
    e.stateSet("veltar2000_trading_off_reason",
               "Why trading is stopped: 1 for the reason that holds, all 0 while trading is on.",
               "reason", kTradingOffReasons, s.tradingOn ? "" : s.tradingOffReason);
    // With the printer's state unknown the gauge is left out, so an absent series means "not
    // known" rather than a false 0.
    if (s.printer != "unknown") {
        e.gauge("veltar2000_printer_answering",
                "1 when the printer answered the last command, 0 when it did not.",
                s.printer == "answers" ? 1 : 0);
    }
    e.stateSet("veltar2000_paper_state", "The paper as the printer's status bytes tell it.",
               "state", {"ok", "near_end", "out", "jam", "unknown"}, s.paper);
    e.stateSet("veltar2000_cover_state", "The printer's cover.", "state",
               {"closed", "open", "unknown"}, s.cover);
    e.stateSet("veltar2000_fiscal_memory_state", "The fiscal memory's room.", "state",
               {"ok", "nearly_full", "full", "unknown"}, s.fiscalMemory);
    e.stateSet("veltar2000_customer_display_state", "The customer display.", "state",
               {"ok", "missing", "unknown"}, s.display);
    e.stateSet("veltar2000_day_end_report_state",
               "The day-end (Z) report: not due, due within 60 minutes, overdue (the 24-hour "
               "block), or unknown.",
               "state", {"not_due", "due_soon", "overdue", "unknown"}, s.dayEndReport);
    if (s.dayBlockAt) {
        e.gauge("veltar2000_day_block_timestamp_seconds",
                "When the printer blocks fiscal receipts: 24 hours after the day's first "
                "receipt, unless a day-end report comes first.",
                UnixSeconds(*s.dayBlockAt));
    }
    if (m.lastDayEndReport) {
        e.gauge("veltar2000_last_day_end_report_timestamp_seconds",
                "When this run of the bridge last printed a day-end (Z) report.",
                UnixSeconds(*m.lastDayEndReport));
    }
    e.counter("veltar2000_receipts_printed_total", "Fiscal receipts closed by the bridge.",
              static_cast<double>(m.receiptsPrinted));
    e.counter("veltar2000_sales_refused_total",
              "Sales taken up that ended without a receipt (refused, or left for a later try).",
              static_cast<double>(m.salesRefused));
    e.family("veltar2000_requests_total",
             "Request files taken up, by kind and outcome (error: ERR.TXT was written).",
             Type::Counter);
    // Eight kinds times two outcomes gives 16 samples every time; a pair never counted is written
    // as 0, so the series exists before its first request.
    for (const auto& [file, kind] : kRequestKinds) {
        for (const char* outcome : kOutcomes) {
            const auto found = m.requests.find({file, outcome});
            e.sample("veltar2000_requests_total", {{"kind", kind}, {"outcome", outcome}},
                     found == m.requests.end() ? 0 : static_cast<double>(found->second));
        }
    }
    e.counter("veltar2000_sale_recoveries_total",
              "Sales taken up again from their durable record after an interruption (a power "
              "failure, the program stopped).",
              static_cast<double>(m.saleRecoveries));
    e.counter("veltar2000_port_reopens_total",
              "Times the printer's port was opened again after its device went away.",
              static_cast<double>(m.portReopens));
    e.counter("veltar2000_log_lines_collapsed_total",
              "Log lines counted instead of written, because they repeated a recent line.",
              static_cast<double>(m.logLinesCollapsed));
    e.histogram("veltar2000_sale_duration_seconds",
                "A sale's time from its pickup by the bridge to its answer in BON.TXT.",
                m.saleSeconds);
    return e.text();
}

// The lines that move with the clock: written with every file, never a
// reason to write one.
std::string TimeLines(const Context& ctx, const StatusSummary& s, double unixNow) {
    const StatusState& status = ctx.status;
    // Ages and remaining times use the bridge's own clock, while unixNow stamps the text with real
    // time; for example, a block at 18:00:00 and a clock at 17:30:00 give 1800.
    const int64_t now = ToEpochSeconds(ctx.services.clock.now());
    Exposition e;
    // Every exchange moves it: a reason to write only with the refresh.
    if (status.lastLook) {
        e.gauge("veltar2000_printer_last_look_timestamp_seconds",
                "When the bridge last exchanged a command with the printer, answered or not.",
                UnixSeconds(*status.lastLook));
    }
    if (s.dayBlockAt) {
        e.gauge("veltar2000_day_block_remaining_seconds",
                "Seconds until the 24-hour block when this text was written; negative once "
                "passed.",
                static_cast<double>(ToEpochSeconds(*s.dayBlockAt) - now));
    }
    if (status.lastLook) {
        e.gauge("veltar2000_printer_last_look_age_seconds",
                "Seconds since the last exchange with the printer when this text was written.",
                static_cast<double>(now - ToEpochSeconds(*status.lastLook)));
    }
    e.gauge("veltar2000_metrics_updated_timestamp_seconds",
            "When the bridge wrote this text; older than a minute means a bridge that stopped "
            "or hangs.",
            unixNow);
    return e.text();
}

// What the body is made of, in a few bytes: the same key, the same body, so
// an idle tick compares this instead of rendering the text.
std::string BodyKey(const Context& ctx, const StatusSummary& s) {
    const StatusState& status = ctx.status;
    const MetricsCounters& m = status.metrics;
    // Each entry only grows in this file, so the sum changes whenever any single kind/outcome
    // count changes, which is all the key needs.
    uint64_t requests = 0;
    for (const auto& [key, n] : m.requests) requests += n;
    // An absent moment is written as "-" so it cannot be confused with any epoch value.
    const auto moment = [](const std::optional<DateTime>& t) {
        return t ? std::to_string(ToEpochSeconds(*t)) : std::string("-");
    };
    // Parts are joined by "|" in a fixed order, so two summaries differing in any one field give
    // different keys.
    std::string key = status.version;
    for (const std::string* part : {&s.tradingOffReason, &s.printer, &s.paper, &s.cover,
                                    &s.fiscalMemory, &s.display, &s.dayEndReport}) {
        key.append("|").append(*part);
    }
    key.append(s.tradingOn ? "|on|" : "|off|").append(moment(s.dayBlockAt));
    key.append("|").append(moment(m.lastDayEndReport));
    // saleSeconds.count() is the number of observed sales; a new duration therefore changes the
    // key even though the histogram's buckets are not in it.
    for (const uint64_t n : {m.receiptsPrinted, m.salesRefused, m.saleRecoveries, m.portReopens,
                             m.logLinesCollapsed, requests, m.saleSeconds.count()}) {
        key.append("|").append(std::to_string(n));
    }
    return key;
}

// Real wall-clock time in fractional seconds, used only for the text's own stamp.
double RealNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The previous request is closed first, so a tick that moves straight to the next file still
// counts the one before exactly once. The error serial is copied here so NoteRequestEnded can tell
// whether ScrieErrInFis ran while this request was open.
void NoteRequestTaken(Context& ctx, const std::string& name) {
    NoteRequestEnded(ctx);
    MetricsCounters& m = ctx.status.metrics;
    m.request = name;
    m.requestTakenAt = SteadyClock::now();
    m.requestErrorSerial = ctx.status.errorSerial;
    m.requestDone = false;
}

void NoteRequestEnded(Context& ctx) {
    MetricsCounters& m = ctx.status.metrics;
    // No open request: a second call after the first is harmless and counts nothing.
    if (m.request.empty()) return;
    // A sale is done only with its answer; any other request unless it
    // wrote ERR.TXT (or ended the program).
    const bool sale = m.request == request_file::kSale;
    // For example, a drawer request taken when errorSerial was 4 and ended at 5 counts as error. A
    // sale with requestDone still false counts as error and also as a refused sale.
    const bool failed = sale ? !m.requestDone
                             : ctx.status.errorSerial != m.requestErrorSerial ||
                                   ctx.exchange.programEnded;
    // Names outside kRequestKinds are still closed below but never appear in m.requests.
    if (KindOf(m.request) != nullptr) ++m.requests[{m.request, failed ? "error" : "ok"}];
    if (sale && failed) ++m.salesRefused;
    m.request.clear();
}

void NoteReceiptPrinted(Context& ctx) { ++ctx.status.metrics.receiptsPrinted; }

void NoteSaleDone(Context& ctx) {
    MetricsCounters& m = ctx.status.metrics;
    // Only the first answer of the sale under way is timed; a repeated call or a call during
    // another request changes nothing.
    if (m.request != request_file::kSale || m.requestDone) return;
    m.requestDone = true;
    // Measured on the steady clock, so setting the system clock during a sale does not change its
    // duration.
    m.saleSeconds.observe(
        std::chrono::duration<double>(SteadyClock::now() - m.requestTakenAt).count());
}

void NoteSaleResumed(Context& ctx) { ++ctx.status.metrics.saleRecoveries; }

std::string MetricsText(const Context& ctx, const StatusSummary& summary, double unixNow) {
    return Body(ctx, summary) + TimeLines(ctx, summary, unixNow);
}

void PublishMetrics(Context& ctx, const StatusSummary& summary) noexcept {
    MetricsCounters& m = ctx.status.metrics;
    try {
        std::string key = BodyKey(ctx, summary);
        const SteadyClock::time_point now = SteadyClock::now();
        // Skipped when nothing shown changed and the last write is under 30 seconds old. For
        // example, with the key unchanged, a write 20 s ago returns here, while one 31 s ago
        // writes again only to refresh the time lines.
        if (key == m.writtenKey && m.writtenAt &&
            now - *m.writtenAt < std::chrono::seconds(kMetricsRefreshSeconds)) {
            return;
        }
        // The text is rendered only after the skip test, so an idle tick costs just the key.
        const std::string text = Body(ctx, summary) + TimeLines(ctx, summary, RealNow());
        // The key and time are recorded before the writes, so a failed write is not retried on
        // every tick but at the next change or refresh.
        m.writtenKey = std::move(key);
        m.writtenAt = now;
        // In the bridge directory, for veltar2000-http; replaced whole.
        try {
            ctx.services.files.replaceUnflushed(kMetricsFile, text);
        } catch (const RuntimeError&) {
            // The old file stays; its time line tells it is old.
        }
        // An empty setting turns off the node_exporter copy; only the bridge directory's file is
        // written.
        if (ctx.settings.DirectorMetrici.empty()) return;
        std::string failure;
        try {
            // node_exporter runs as another user: the file is readable by all.
            ReplaceOutsideFile(ctx.settings.DirectorMetrici, kTextfileName, text, 0644);
        } catch (const RuntimeError& error) {
            failure = error.description();
        }
        // The failure is logged only when its text changes. The first failure is logged, identical
        // repeats stay silent, and the first success after a failure logs once that the file is
        // written again.
        if (failure != m.textfileFailure) {
            m.textfileFailure = failure;
            const std::string where = ctx.settings.DirectorMetrici + "/" + kTextfileName;
            ScrieLog(ctx,
                     failure.empty() ? where + " se scrie din nou."
                                     : where + " nu poate fi scris: " + failure,
                     0);
        }
    } catch (...) {
        // The metrics must not stop what they report on.
    }
}

}  // namespace veltar
