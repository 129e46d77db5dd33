#include "exchange/idle_duties.h"

#include <cstdio>
#include <string>

#include "command/codes.h"
#include "command/status.h"
#include "exchange/day_record.h"
#include "exchange/live_status.h"
#include "exchange/receipt.h"
#include "exchange/reports.h"
#include "exchange/request_files.h"
#include "exchange/sale_record.h"
#include "core/failure.h"
#include "core/log.h"
#include "command/exchange.h"

namespace veltar {

namespace {

// The scheduled report also runs at once, past its time, when the block is
// nearer than this.
constexpr int64_t kScheduledCatchUpSeconds = 15 * 60;

constexpr const char* kScheduledRequestName = "RaportZAutomat";
constexpr const char* kScheduledNotDone = "Raportul Z automat nu s-a putut executa: ";
constexpr const char* kRetrySuffix = ". Se reincearca la urmatorul ciclu.";

// The tick's own flag, held while the idle work talks to the printer: a
// timer event from inside (a wait of the day-end report) is dropped as it is
// during a tick.
class HoldTickFlag {
public:
    explicit HoldTickFlag(bool& running) : running_(running) { running_ = true; }
    ~HoldTickFlag() { running_ = false; }
    HoldTickFlag(const HoldTickFlag&) = delete;
    HoldTickFlag& operator=(const HoldTickFlag&) = delete;

private:
    bool& running_;
};

// The windows through which an operator or a technician drives the printer
// by hand, one step after another.
constexpr Window kOperatorScreens[] = {Window::ServiceMenu, Window::FiscalElements,
                                       Window::PrinterUtilities, Window::PeriodicReport,
                                       Window::CashDrawer};

int64_t Seconds(const DateTime& t) { return ToEpochSeconds(t); }

// Whether a sale is under way: its request, its record, or a receipt open
// on the printer (from the status query just made).
bool SaleOpen(Context& ctx) {
    if (FindRequestFile(ctx, request_file::kSale)) return true;
    if (ctx.services.files.findFile(kSaleRecordFile)) return true;
    return IsSet(ctx.command, status_bit::kFiscalReceiptOpen) ||
           IsSet(ctx.command, status_bit::kNonFiscalReceiptOpen);
}

}  // namespace

bool PrinterFreeForIdleWork(Context& ctx) {
    const ExchangeState& state = ctx.exchange;
    if (state.programEnded || state.tickRunning || ctx.windows.activationChecksRunning) {
        return false;
    }
    WindowServices& ui = ctx.services.ui;
    if (!ui.pollingTimer() || ui.insideNestedEventLoop()) return false;
    for (Window w : kOperatorScreens) {
        if (ui.windowShown(w)) return false;
    }
    return true;
}

void FreshenStatus(Context& ctx) {
    if (!PrinterFreeForIdleWork(ctx)) return;
    const DateTime now = ctx.services.clock.now();
    const std::optional<DateTime>& last = ctx.status.lastLook;
    // A clock set back makes the last look lie in the future: that is no
    // reason to stop looking.
    if (last && Seconds(now) >= Seconds(*last) &&
        Seconds(now) - Seconds(*last) < kIdleQuerySeconds) {
        return;
    }
    HoldTickFlag hold(ctx.exchange.tickRunning);
    std::string response;  // not shown: STARE.TXT tells what it found
    SendCommand(ctx, 0, command_code::kPrinterStatus, {}, response);
}

void RunScheduledDayEndReport(Context& ctx) {
    const int32_t at = ctx.settings.RaportZAutomat;
    if (at < 0 || !PrinterFreeForIdleWork(ctx)) return;
    StatusState& status = ctx.status;
    LoadDayRecord(ctx);
    const DateTime now = ctx.services.clock.now();
    const DateTime due{now.year, now.month, now.day, at / 60, at % 60, 0};
    const std::string today = FormatStatusDate(now);
    const std::optional<DateTime> lookedAt = status.scheduleLookedAt;
    status.scheduleLookedAt = now;
    if (status.scheduledDone != today && Seconds(now) >= Seconds(due)) {
        // The time came while the bridge was running. A bridge started later
        // in the day does not close the day by surprise, unless the printer
        // would block within minutes.
        const std::optional<DateTime> block = DayBlockAt(status);
        if ((lookedAt && Seconds(*lookedAt) < Seconds(due)) ||
            (block && Seconds(*block) - Seconds(now) < kScheduledCatchUpSeconds)) {
            status.scheduledPendingFor = today;
        }
    }
    // A report held by a sale past midnight is still yesterday's, and runs.
    if (status.scheduledPendingFor.empty()) return;
    if (status.scheduledPendingFor == status.scheduledDone) {
        status.scheduledPendingFor.clear();
        return;
    }

    HoldTickFlag hold(ctx.exchange.tickRunning);
    try {
        if (SaleOpen(ctx)) return;
        std::string response;
        if (!SendCommand(ctx, 0, command_code::kPrinterStatus, {}, response)) return;
        if (SaleOpen(ctx)) return;
        NoteRequest(ctx, kScheduledRequestName);
        int32_t printerIndex = 0;
        std::string notDone;
        if (RunDayEndReport(ctx, printerIndex, notDone)) {
            const std::string day = status.scheduledPendingFor;
            status.scheduledPendingFor.clear();
            NoteScheduledReportDone(ctx, day);
            char text[96];
            std::snprintf(text, sizeof text, "Raportul Z automat de la %02d:%02d a fost executat.",
                          at / 60, at % 60);
            SkipOnFailure([&] { ScrieLog(ctx, text, 0); });
        } else {
            ScrieErrInFis(ctx, kScheduledNotDone + notDone + kRetrySuffix);
        }
    } catch (const RuntimeError& failure) {
        SkipOnFailure([&] { ScrieLog(ctx, kScheduledNotDone + failure.description(), failure.number()); });
    }
    NoteRequestsDone(ctx);
}

void LookAtDayOnTradingStart(Context& ctx) {
    StatusState& status = ctx.status;
    LoadDayRecord(ctx);
    // An unattended run ends after its one pass: a command more at every
    // start would cost each request, and its sale reads the counters anyway.
    if (ctx.settings.TipInterfata != 0) return;
    if (status.dayCountersReadAtStart) return;
    status.dayCountersReadAtStart = true;
    try {
        ReadDayCountersForStatus(ctx);
    } catch (const RuntimeError&) {
        // The day stays as the record says; the first sale reads it again.
    }
}

void IdleDuties(Context& ctx) {
    try {
        RunScheduledDayEndReport(ctx);
        FreshenStatus(ctx);
        if (!ctx.exchange.programEnded) WarnBeforeDayBlock(ctx);
    } catch (const std::exception&) {
        // Nothing of the bridge's own idle work may stop the polling.
    }
    PublishStatus(ctx);
}

}  // namespace veltar
