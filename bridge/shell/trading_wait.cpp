#include "shell/trading_wait.h"

#include <array>
#include <optional>
#include <string>

#include "command/codes.h"
#include "exchange/live_status.h"
#include "exchange/prechecks.h"
#include "exchange/request_files.h"
#include "core/failure.h"
#include "core/log.h"
#include "command/exchange.h"
#include "core/handler.h"

namespace veltar {

using handlers::IgnoreFailures;

namespace {

constexpr const char* kWaitingSuffix = kTradingWaitsText;

// What the checks look at: whether the printer answered, its status bytes,
// and TVA.TXT's size and time. The checks are run again only when it changed.
struct Inputs {
    bool answered = false;
    std::string status;
    std::optional<FileStamp> vatFile;
    friend bool operator==(const Inputs&, const Inputs&) = default;
};

std::optional<FileStamp> VatFileStamp(Context& ctx) {
    std::optional<FileStamp> stamp;
    IgnoreFailures([&] {
        const std::optional<std::string> found = FindRequestFile(ctx, kVatRatesFile);
        if (found) stamp = ctx.services.files.stamp(*found);
    });
    if (stamp) stamp->ageMilliseconds = 0;  // the age changes by itself
    return stamp;
}

bool OpenAgain(Context& ctx) {
    Settings& settings = ctx.settings;
    KordalExports& kordal = ctx.services.kordal;
    bool opened = false;
    IgnoreFailures([&] {
        if (settings.ComPort >= 1) {
            opened = kordal.InitializeazaSerialaNr(settings.ComPort) == settings.ComPort;
        } else {
            const int32_t found = kordal.InitializeazaSeriala();
            opened = found > 0;
            if (opened) settings.ComPort = found;
        }
    });
    if (opened) ctx.command.PorturiImprimanta[0] = settings.ComPort;
    return opened;
}

bool TradingStarted(Context& ctx) {
    return ctx.exchange.programEnded || ctx.services.ui.pollingTimer();
}

class TradingWait {
public:
    explicit TradingWait(Context& ctx) : ctx_(ctx) {}

    void run(bool portOpen) {
        if (TradingStarted(ctx_)) return;
        // The load's own checks have just refused, with their box and their
        // text in ERR.TXT: that is the first state.
        if (portOpen) lastRefused_ = Look(true);
        tell(portOpen ? ctx_.log.lastErrorText : std::string(kPortClosedText));

        while (!TradingStarted(ctx_)) {
            ctx_.services.ui.waitProcessingEvents(kTradingRetrySeconds * 1000);
            // The metrics go on saying the bridge is alive and waiting.
            PublishStatus(ctx_);
            if (ctx_.exchange.programEnded) return;
            if (!portOpen) {
                if (!OpenAgain(ctx_)) continue;  // the same state: nothing to say
                portOpen = true;
            }
            tryOnce();
        }
    }

private:
    // The printer's status, asked without a box; no line is logged for a
    // printer that does not answer.
    Inputs Look(bool alreadyAsked) {
        Inputs inputs;
        if (!alreadyAsked) {
            std::string response;
            IgnoreFailures([&] { SendCommand(ctx_, 0, command_code::kPrinterStatus, {}, response); });
            if (ctx_.command.RezultatComanda != library_result::kOk) {
                inputs.vatFile = VatFileStamp(ctx_);
                noReplyText_ = response;
                return inputs;
            }
        }
        inputs.answered = ctx_.command.RezultatComanda == library_result::kOk;
        inputs.status = ctx_.command.BufStare.substr(0, 8);
        inputs.vatFile = VatFileStamp(ctx_);
        return inputs;
    }

    void tryOnce() {
        const Inputs now = Look(false);
        if (!now.answered) {
            tell(noReplyText_.empty() ? std::string(kPortClosedText) : noReplyText_);
            return;
        }
        if (lastRefused_ && *lastRefused_ == now) return;  // nothing they look at changed
        try {
            VerificariPornire(ctx_);
        } catch (const RuntimeError& failure) {
            ScrieErrInFis(ctx_, failure.description());
        }
        if (TradingStarted(ctx_)) {
            if (!ctx_.exchange.programEnded || ctx_.services.ui.pollingTimer()) {
                IgnoreFailures([&] { ScrieLog(ctx_, kTradingStartsText, 0); });
            }
            return;
        }
        // The checks' own status query is the freshest look.
        lastRefused_ = Look(true);
        // They said why in ERR.TXT themselves: said again as the reason to wait.
        const std::string& said = ctx_.log.lastErrorText;
        if (said.size() >= told_.size() && said.ends_with(kWaitingSuffix)) return;
        told_.clear();
        tell(said);
    }

    // One ERR.TXT (and its one log line) per change of the reason.
    void tell(const std::string& reason) {
        if (reason == told_) return;
        told_ = reason;
        IgnoreFailures([&] { ScrieErrInFis(ctx_, reason + kWaitingSuffix); });
        told_ = reason;
    }

    Context& ctx_;
    std::optional<Inputs> lastRefused_;
    std::string told_;
    std::string noReplyText_;
};

}  // namespace

bool WithoutOperator(const Context& ctx) {
    return !ctx.windows.display || ctx.settings.TipInterfata != 0;
}

void WaitForTrading(Context& ctx, bool portOpen) { TradingWait(ctx).run(portOpen); }

}  // namespace veltar
