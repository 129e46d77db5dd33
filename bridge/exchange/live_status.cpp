/*
 * Builds the text of STARE.TXT from ctx.status, the status bytes last read from the printer, the
 * day record and the settings, and publishes it together with the tray icon, the metrics and the
 * service manager's status line. Compose works out every field and the summary in one pass.
 * PublishStatus writes only what changed since the last call, and any failure in it is dropped.
 * The Note functions change the current request, its stage or the bridge's own stop reason, and
 * most of them publish at once, so the file follows each step of a request. TradingNow decides on
 * or off, and why, from the program-ended flag, the tick flag, the polling timer and the error
 * serials.
 */
#include "exchange/live_status.h"

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "command/codes.h"
#include "exchange/day_record.h"
#include "exchange/metrics.h"
#include "core/failure.h"
#include "core/service_notify.h"
#include "core/text_codec.h"

namespace veltar {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kUnknown = "unknown";
constexpr const char* kProgramEndedReason = "Programul VELTAR2000 este inchis.";
constexpr const char* kDayOverReason = "Au trecut 24 de ore de la primul bon fiscal. ";
constexpr const char* kStoppedReason = "Tranzactiile sunt oprite.";

// How long before the 24-hour block STARE.TXT calls the report due soon: the
// same as the first warning.
constexpr int64_t kDueSoonSeconds = int64_t{kFirstWarningMinutes} * 60;

// Tests one flag in the eight status bytes by its byte index and mask.
bool Bit(const std::array<uint8_t, 8>& bytes, StatusBit bit) {
    return (bytes[bit.byte] & bit.mask) != 0;
}

// One condition the file lists among the warnings or the errors, with the
// text the tray tip shows for it.
struct Condition {
    // The short name listed in the file's warnings or errors field.
    const char* key;
    // The words shown for it in the tray tip.
    const char* text;
};

// Conditions in the order Compose finds them; the file and the tray tip keep that order.
struct Reading {
    std::vector<Condition> warnings;
    std::vector<Condition> errors;
};

struct Trading {
    bool on = false;
    std::string reason;
    // The reason in few words, for the metrics' label.
    std::string kind;
};

// Whether trading runs, and why not. Inside a tick it runs (the sale switches
// the polling timer off only for its own time); otherwise the polling timer
// says it. The reason is ERR.TXT's text when that was written since trading
// was last on, else the bridge's own word for the stop.
Trading TradingNow(Context& ctx) {
    StatusState& status = ctx.status;
    Trading trading;
    if (ctx.exchange.programEnded) {
        // After the program has ended, an error written since trading was last on is given as the
        // reason instead of the generic text.
        trading.reason = status.errorSerial > status.errorSerialWhenOn && !status.lastError.empty()
                             ? status.lastError
                             : kProgramEndedReason;
        trading.kind = "program_ended";
        return trading;
    }
    bool timer = false;
    // A timer that cannot be queried counts as off.
    try {
        timer = ctx.services.ui.pollingTimer();
    } catch (...) {
    }
    // While trading is on, the current error serial is recorded, so only errors written later can
    // explain a stop. The bridge's own stop reason is also cleared.
    if (ctx.exchange.tickRunning || timer) {
        trading.on = true;
        status.tradingSeenOn = true;
        status.errorSerialWhenOn = status.errorSerial;
        status.ownStopReason.clear();
        return trading;
    }
    const bool dayOver =
        status.bytes && Bit(*status.bytes, status_bit::kDayOlderThan24Hours);
    // An error written after the bridge's own reason (the start checks'
    // refusal after "starting") is the newer word.
    if (!status.ownStopReason.empty() && status.errorSerial <= status.ownStopSerial) {
        trading.reason = status.ownStopReason;
        trading.kind = status.metrics.ownStopKind;
    } else if (status.errorSerial > status.errorSerialWhenOn && !status.lastError.empty()) {
        trading.reason = status.lastError;
        trading.kind = "error";
    } else if (dayOver) {
        trading.reason = kDayOverReason;
        trading.kind = "day_24h";
    } else {
        trading.reason = kStoppedReason;
        trading.kind = "stopped";
    }
    return trading;
}

// Empty when there is no time, so the key is still written, with no value.
std::string Stamp(const std::optional<DateTime>& t) { return t ? FormatStatusTime(*t) : ""; }

std::string Joined(const std::vector<Condition>& conditions, const char* separator, bool keys) {
    std::string text;
    for (const Condition& c : conditions) {
        if (!text.empty()) text += separator;
        text += keys ? c.key : c.text;
    }
    return text;
}

// Collects key=value lines ending in CRLF, in the order the keys are added.
class Writer {
public:
    void add(const char* key, const std::string& value) {
        std::string clean = value;
        // One line per key: a line break inside a value would make a reader
        // take its rest for another key.
        for (char& c : clean) {
            if (c == '\r' || c == '\n') c = ' ';
        }
        text_.append(key).append("=").append(clean).append(kLineEnd);
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Minutes after midnight as hh:mm, for example 390 gives "06:30"; a negative setting means the
// scheduled report is off.
std::string ScheduleText(int32_t minutes) {
    if (minutes < 0) return "off";
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60 % 100, minutes % 60);
    return text;
}

struct Composed {
    std::string text;
    TrayState tray = TrayState::Stopped;
    std::string trayLine;
    StatusSummary summary;
};

Composed Compose(Context& ctx) {
    StatusState& status = ctx.status;
    // The day record is loaded before the day fields are read, in case no earlier call has loaded
    // it.
    LoadDayRecord(ctx);
    const Trading trading = TradingNow(ctx);
    const DateTime now = ctx.services.clock.now();
    Reading reading;

    Writer w;
    w.add("version", status.version);
    w.add("updated", Stamp(status.lastLook));
    w.add("trading", trading.on ? "on" : "off");
    w.add("trading_reason", trading.reason);

    std::string printer = kUnknown;
    // The printer state is unknown until a first look; a silentSince time means it has stopped
    // answering since then.
    if (status.lastLook) printer = status.silentSince ? "no_answer" : "answers";
    if (status.silentSince) {
        reading.errors.push_back({"printer_no_answer", "imprimanta nu raspunde"});
    }
    w.add("printer", printer);
    w.add("printer_no_answer_since", Stamp(status.silentSince));

    std::string paper = kUnknown;
    std::string cover = kUnknown;
    std::string receipt = kUnknown;
    std::string memory = kUnknown;
    std::string display = kUnknown;
    bool dayOver = false;
    if (status.bytes) {
        const auto& b = *status.bytes;
        using namespace status_bit;
        // Paper gets one value: out ranks above jam, and jam ranks above near end.
        if (Bit(b, kPaperOut) || Bit(b, kPaperOutS3_20) || Bit(b, kPaperOutS1)) {
            paper = "out";
            reading.errors.push_back({"paper_out", "lipsa hartie"});
        } else if (Bit(b, kPaperJam04) || Bit(b, kPaperJam08)) {
            paper = "jam";
            reading.errors.push_back({"paper_jam", "hartie blocata"});
        } else if (Bit(b, kPaperRunningOut)) {
            paper = "near_end";
            reading.warnings.push_back({"paper_near_end", "se termina hartia"});
        } else {
            paper = "ok";
        }
        cover = Bit(b, kCoverOpen) ? "open" : "closed";
        if (Bit(b, kCoverOpen)) reading.errors.push_back({"cover_open", "capac deschis"});
        receipt = Bit(b, kFiscalReceiptOpen)      ? "fiscal"
                  : Bit(b, kNonFiscalReceiptOpen) ? "nonfiscal"
                                                  : "none";
        if (Bit(b, kFiscalMemoryFull)) {
            memory = "full";
            reading.errors.push_back({"fiscal_memory_full", "memorie fiscala plina"});
        } else if (Bit(b, kFiscalMemoryNearlyFull)) {
            memory = "nearly_full";
            reading.warnings.push_back(
                {"fiscal_memory_nearly_full", "memoria fiscala aproape plina"});
        } else {
            memory = "ok";
        }
        display = Bit(b, kNoCustomerDisplay) ? "missing" : "ok";
        if (Bit(b, kNoCustomerDisplay)) {
            reading.errors.push_back({"customer_display_missing", "lipsa display client"});
        }
        if (Bit(b, kDateTimeLost)) {
            reading.errors.push_back({"date_time_lost", "data si ora nedeterminate"});
        }
        if (Bit(b, kInvalidVatRates)) {
            reading.errors.push_back({"vat_rates_invalid", "cote TVA nevalide"});
        }
        dayOver = Bit(b, kDayOlderThan24Hours);
    }
    w.add("paper", paper);
    w.add("cover", cover);
    w.add("receipt_open", receipt);
    w.add("fiscal_memory", memory);
    w.add("customer_display", display);
    // How many decimals a cash amount may have: the printer counts in new
    // lei (2) or in whole old lei (0); a client refuses what it cannot take.
    w.add("printer_decimals", ctx.money.readFromPrinter ? std::to_string(ctx.money.NrZecimale) : "");

    const std::optional<DateTime> block = DayBlockAt(status);
    std::string first = kUnknown;
    if (status.dayKnown) first = status.firstReceipt ? FormatStatusTime(*status.firstReceipt) : "none";
    w.add("day_first_receipt", first);
    w.add("day_block_at", block ? FormatStatusTime(*block) : kUnknown);
    std::string report = "not_due";
    // The report is overdue when the printer says so or the block moment has passed by the clock.
    // It is due soon within kDueSoonSeconds (3600): a block 40 minutes away gives due_soon, and
    // one 2 hours away gives not_due.
    if (dayOver || (block && ToEpochSeconds(*block) <= ToEpochSeconds(now))) {
        report = "overdue";
        reading.errors.push_back({"day_end_report_overdue", "raportul Z este intarziat"});
    } else if (block && ToEpochSeconds(*block) - ToEpochSeconds(now) <= kDueSoonSeconds) {
        report = "due_soon";
        reading.warnings.push_back({"day_end_report_due_soon", "raportul Z trebuie dat curand"});
    } else if (!block && !status.dayKnown) {
        report = kUnknown;
    }
    w.add("day_end_report", report);
    w.add("scheduled_day_end_report", ScheduleText(ctx.settings.RaportZAutomat));

    w.add("request", status.request);
    w.add("request_stage", status.stage);
    w.add("warnings", Joined(reading.warnings, ",", true));
    w.add("errors", Joined(reading.errors, ",", true));
    w.add("last_error", status.lastError);
    w.add("last_error_at", Stamp(status.lastErrorAt));
    // The request refused last, still in the directory for correction.
    w.add("refused_request", status.refusedRequest);
    w.add("refused_reason", status.refusedReason);
    w.add("refused_at", Stamp(status.refusedAt));

    Composed composed;
    composed.text = w.text();
    StatusSummary& summary = composed.summary;
    summary.tradingOn = trading.on;
    summary.tradingOffReason = trading.on ? "" : trading.kind;
    summary.printer = printer;
    summary.paper = paper;
    summary.cover = cover;
    summary.fiscalMemory = memory;
    summary.display = display;
    summary.dayEndReport = report;
    summary.dayBlockAt = block;
    // A stop outranks any warning. The tip lists the errors before the warnings.
    if (!trading.on) {
        composed.tray = TrayState::Stopped;
        composed.trayLine = "Tranzactii oprite: " + trading.reason;
    } else if (!reading.errors.empty() || !reading.warnings.empty()) {
        composed.tray = TrayState::TradingWithWarning;
        std::vector<Condition> all = reading.errors;
        all.insert(all.end(), reading.warnings.begin(), reading.warnings.end());
        composed.trayLine = "Tranzactii pornite; atentie: " + Joined(all, ", ", false);
    } else {
        composed.tray = TrayState::Trading;
        composed.trayLine = "Tranzactii pornite";
    }
    summary.tradingLine = composed.trayLine;
    return composed;
}

}  // namespace

void NoteRequest(Context& ctx, const std::string& name) {
    // Marks the request as started and publishes, so the file names it before any printer work
    // begins.
    NoteRequestTaken(ctx, name);
    ctx.status.request = name;
    ctx.status.stage = "started";
    PublishStatus(ctx);
}

void NoteRequestStage(Context& ctx, const std::string& stage) {
    // An unchanged stage does not publish again.
    if (ctx.status.stage == stage) return;
    ctx.status.stage = stage;
    PublishStatus(ctx);
}

// Clears the request and stage without publishing.
void NoteRequestsDone(Context& ctx) {
    NoteRequestEnded(ctx);
    ctx.status.request.clear();
    ctx.status.stage.clear();
}

void NoteTradingStopped(Context& ctx, const std::string& reason, const char* kind) {
    ctx.status.ownStopReason = reason;
    ctx.status.metrics.ownStopKind = kind;
    // The serial at the time of the stop lets a later error replace this reason in TradingNow.
    ctx.status.ownStopSerial = ctx.status.errorSerial;
    PublishStatus(ctx);
}

void NoteStartDecided(Context& ctx) {
    // From now on, every publish also reports readiness to the service manager.
    ctx.status.startDecided = true;
    PublishStatus(ctx);
}

std::string StatusFileText(Context& ctx) { return Compose(ctx).text; }

void PublishStatus(Context& ctx) noexcept {
    ctx.publishBeforeBox = &PublishStatus;
    try {
        StatusState& status = ctx.status;
        const Composed composed = Compose(ctx);
        // Compared with the text last written, so an unchanged state causes no write.
        if (composed.text != status.written) {
            // Replaced whole: the sales application may read it at any moment.
            ctx.services.files.replaceUnflushed(kStatusFile, composed.text);
            status.written = composed.text;
        }
        // The tray is updated only once a title is set, and only when its state or tip has
        // changed.
        if (!status.trayTitle.empty()) {
            const std::string tip = status.trayTitle + "\n" + composed.trayLine;
            const int state = static_cast<int>(composed.tray);
            if (state != status.trayState || tip != status.trayTip) {
                status.trayState = state;
                status.trayTip = tip;
                ctx.services.ui.setTrayState(composed.tray, tip);
            }
        }
        // Metrics are passed the summary on every call, changed or not.
        PublishMetrics(ctx, composed.summary);
        if (ServiceManager* manager = status.serviceManager) {
            // systemctl status shows the same line as the tray tip.
            manager->status(Cp1250ToUtf8(composed.trayLine));
            // Sent on every publish once the start is decided, not only the first time.
            if (status.startDecided) manager->ready();
        }
    } catch (...) {
        // The old file stays; the next change writes it again.
    }
}

}  // namespace veltar
