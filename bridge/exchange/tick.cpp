#include "exchange/tick.h"

#include <exception>
#include <set>

#include "exchange/auxiliary.h"
#include "exchange/live_status.h"
#include "exchange/receipt.h"
#include "exchange/refusals.h"
#include "exchange/reports.h"
#include "exchange/periodic_request.h"
#include "exchange/request_files.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/service_notify.h"
#include "core/stop_signal.h"
#include "core/text.h"

namespace veltar {

namespace {

// A number that does not read is refused with the request that holds it:
// the program goes on, and no receipt was opened for it (the whole sale is
// read and checked before), so neither a restart nor a printer cycle is
// asked of the operator.
std::string StructureErrorFileText(const std::string& request) {
    return "Fisierul " + request + " a fost generat cu erori de structura";
}
std::string StructureErrorBox(const std::string& request) {
    return StructureErrorFileText(request) +
           ".Tranzactia nu s-a putut executa.\r\n"
           "\r\n"
           "Fisierul ramane in director; corectati-l si VELTAR2000 il preia din nou.\r\n"
           "\r\n"
           "Verificati corectitudinea liniilor cu produsele vandute sau linia cu modalitatile "
           "de plata";
}

// Clears the running flag however the tick ends, and then tells the
// directory watch, which may owe the directory another look.
class TickGuard {
public:
    explicit TickGuard(ExchangeState& state) : state_(state) { state_.tickRunning = true; }
    ~TickGuard() {
        state_.tickRunning = false;
        if (state_.arrivals != nullptr) state_.arrivals->tickEnded();
    }
    TickGuard(const TickGuard&) = delete;
    TickGuard& operator=(const TickGuard&) = delete;

private:
    ExchangeState& state_;
};

// A failure refuses the request under way as it stands (one that cannot be
// read, or whose numbers do not read, would fail the same way at every tick)
// and the tick goes on at the timer's pace: a till without an operator has
// nobody to switch polling on again.
void TickFailure(Context& ctx, const RuntimeError& failure) {
    WindowServices& ui = ctx.services.ui;
    const std::string request = ctx.status.request;
    if (failure.isTypeMismatch()) {
        const std::string name = request.empty() ? std::string(request_file::kSale) : request;
        ScrieErrInFis(ctx, StructureErrorFileText(name));
        ui.messageBox(StructureErrorBox(name), kProgramTitle, Icon::Error, Buttons::Ok);
        if (!request.empty()) RefuseRequest(ctx, request, ctx.status.lastError, false);
        ui.setPollingTimer(true);
        return;
    }
    const std::string text = "Eroare Tranzactie: " + failure.description();
    ScrieErrInFis(ctx, text);
    ui.messageBox(text, kProgramTitle, Icon::None, Buttons::Ok);
    try {
        ScrieLog(ctx, "3.011" + failure.description(), failure.number());
    } catch (const RuntimeError&) {
        // The log is out of reach; ERR.TXT and the box already said it.
    }
    if (!request.empty()) {
        RefuseRequest(ctx, request, ctx.status.lastError, false);
        ui.setPollingTimer(true);
    }
}

// The directory's names, read once at the start of the tick: a request whose
// name is not among them is absent without a look of its own, so an idle
// tick reads the directory once instead of once per request. A file that
// arrives later in the tick is taken by the next one.
class DirectoryListing {
public:
    explicit DirectoryListing(Context& ctx) {
        for (const std::string& name : ctx.services.files.listNames()) {
            names_.insert(UpperCase(name));
        }
    }
    bool mayHold(const std::string& name) const { return names_.count(UpperCase(name)) != 0; }

private:
    std::set<std::string> names_;
};

// Steps 3 to 12; returns how the tick goes on.
TickFlow RunRequests(Context& ctx) {
    const DirectoryListing listing(ctx);
    // Once a request is left to the watch's tick, so is everything after it,
    // so that tick still takes them in the fixed order.
    bool leftForWatch = false;
    auto ready = [&](const char* name) {
        // The refusal is looked at first: one whose file went away is
        // forgotten (and STARE.TXT stops naming it) even though nothing of
        // that name is there to serve.
        if (leftForWatch || RefusedUnchanged(ctx, name) || !listing.mayHold(name) ||
            !RequestReady(ctx, name, &leftForWatch)) {
            return false;
        }
        NoteRequest(ctx, name);
        return true;
    };
    if (ready(request_file::kDisplayText)) HandleDisplayText(ctx);
    if (ready(request_file::kInterimReport)) HandleInterimReport(ctx);
    // The periodic report comes with the interim one: neither closes the day.
    SkipOnFailure([&] {
        if (ready(kPeriodicReportRequest)) HandlePeriodicReport(ctx);
    });
    if (ready(request_file::kDrawer)) HandleDrawer(ctx);
    if (ctx.exchange.programEnded) return TickFlow::EndProgram;

    SkipOnFailure([&] {
        if (ready(request_file::kCash)) HandleCash(ctx);
    });
    SkipOnFailure([&] {
        if (ready(request_file::kFunction)) HandleFunction(ctx);
    });
    if (ctx.exchange.programEnded) return TickFlow::EndProgram;

    if (ready(request_file::kDayEndReport)) {
        const TickFlow flow = HandleDayEndReport(ctx);
        // The sale and the non-fiscal receipt wait for the next tick. With a
        // watch that tick follows this one at once, once the report is done
        // (a report that stays is tried again at the timer's pace).
        if (ctx.exchange.arrivals != nullptr && flow == TickFlow::EndTick &&
            (listing.mayHold(request_file::kSale) || listing.mayHold(request_file::kNonFiscal)) &&
            !FindRequestFile(ctx, request_file::kDayEndReport)) {
            ctx.exchange.arrivals->requestsDeferred();
        }
        return flow;
    }
    if (ready(request_file::kSale)) {
        const TickFlow flow = HandleSale(ctx);
        if (flow != TickFlow::Continue) return flow;
        // After a completed sale the rest of the tick is quiet.
        SkipOnFailure([&] {
            if (ready(request_file::kNonFiscal)) TiparesteNefiscal(ctx);
        });
        return ctx.exchange.programEnded ? TickFlow::EndProgram : TickFlow::Continue;
    }
    if (ready(request_file::kNonFiscal)) TiparesteNefiscal(ctx);
    return ctx.exchange.programEnded ? TickFlow::EndProgram : TickFlow::Continue;
}

}  // namespace

bool RequestReady(Context& ctx, const std::string& name, bool* leftForWatch) {
    const std::optional<std::string> found = FindRequestFile(ctx, name);
    if (!found) return false;
    const std::optional<FileStamp> first = ctx.services.files.stamp(*found);
    if (!first) return false;
    // A file last changed before the settle interval is quiet already. A
    // negative age (a writer whose clock runs ahead, over a share) says
    // nothing, so such a file is watched like a fresh one.
    if (first->ageMilliseconds >= kSettleMilliseconds) return true;
    // A file renamed into the directory was complete before it got its name
    // here; unless somebody wrote to it since, there is nothing to wait for.
    if (ctx.exchange.arrivals != nullptr && ctx.exchange.arrivals->arrivedWhole(*found, *first)) {
        return true;
    }
    // One being written that the watch follows gets a tick of its own once
    // quiet; waiting here would only hold up this tick (Timer1's, coming in
    // the middle of the writes) and take it later than that tick would.
    if (leftForWatch != nullptr && ctx.exchange.arrivals != nullptr &&
        ctx.exchange.arrivals->leaveForQuietTick(*found)) {
        *leftForWatch = true;
        return false;
    }
    ctx.services.clock.sleepMilliseconds(kSettleMilliseconds);
    const std::optional<FileStamp> second = ctx.services.files.stamp(*found);
    return second && second->size == first->size &&
           second->modifiedNanoseconds == first->modifiedNanoseconds;
}

void EndProgram(Context& ctx, bool closeMainWindow) {
    ctx.exchange.programEnded = true;
    // The sales application must not go on reading "trading=on" from a
    // bridge that is gone.
    NoteRequestsDone(ctx);
    PublishStatus(ctx);
    try {
        ctx.services.kordal.InchidePort(ctx.settings.ComPort);
    } catch (const RuntimeError&) {
        // A library that cannot be loaded has no port open.
    }
    // Lines counted and not yet written would be lost with the process.
    FlushLogRepeats(ctx);
    if (ctx.status.serviceManager != nullptr) ctx.status.serviceManager->stopping();
    if (closeMainWindow) ctx.services.ui.closeWindow(Window::Main);
    ctx.services.ui.quit();
}

void StopProgram(Context& ctx) {
    ExchangeState& state = ctx.exchange;
    if (state.programEnded) return;
    state.stopRequested = true;
    if (state.tickRunning) return;
    // The reason is the stop, not an older ERR.TXT text.
    ctx.status.errorSerialWhenOn = ctx.status.errorSerial;
    SkipOnFailure([&] { ScrieLog(ctx, "Oprire ceruta (semnal); programul se inchide.", 0); });
    EndProgram(ctx);
}

void PollingTick(Context& ctx) {
    ExchangeState& state = ctx.exchange;
    if (state.tickRunning || state.programEnded) return;
    TickGuard guard(state);

    TickFlow flow = TickFlow::Continue;
    try {
        ctx.services.ui.setPollingTimer(true);
        // Every file is opened and closed inside one procedure, so none can
        // still be open from an earlier failure.
        flow = RunRequests(ctx);
    } catch (const RuntimeError& failure) {
        TickFailure(ctx, failure);
    } catch (const std::exception& failure) {
        TickFailure(ctx, RuntimeError(0, failure.what()));
    }
    NoteRequestsDone(ctx);
    PublishStatus(ctx);
    if (flow == TickFlow::EndProgram || state.programEnded) return;
    if (state.stopRequested || StopSignalled()) {
        state.tickRunning = false;
        StopProgram(ctx);
        return;
    }
    // Unattended operation ends after one tick, also after a failure: with
    // nobody to switch polling on again the program would otherwise stay.
    if (ctx.settings.TipInterfata != 0) EndProgram(ctx);
}

}  // namespace veltar
