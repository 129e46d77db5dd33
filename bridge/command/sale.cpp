/*
 * Builds the composed decimal texts that two library calls take directly: VanzareAfisareMarfa for
 * one sale line and InOutSume for drawer cash. The library result goes into state.RezultatComanda
 * and is then sorted: kOk goes through JudgeAcceptedReply, exchange failures go through
 * ReportExchangeFailure, and other codes count as refused arguments. If a library call throws,
 * RezultatComanda is set to kNoReply before the rethrow, so the shared state never keeps an
 * earlier command's result. CashLimitText turns receipt_totals::kLargestCashAmount into lei for
 * the message both cash screens show.
 */
#include "command/sale.h"

#include <stdexcept>

#include "command/codes.h"
#include "command/exchange.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/receipt_totals.h"

namespace veltar {

namespace {

constexpr char kSeparator = ',';

// The group letter "E" (exempt) is no printer group; the printer takes it as blank.
constexpr const char* kExemptGroup = "E";
constexpr char kBlankGroup = ' ';
constexpr std::size_t kDisplayTextSize = 10;

// The reply to a cash command that carries the drawer sums starts with "D,".
constexpr char kSumsReplyMark = 'D';
constexpr std::size_t kSumsReplyPrefix = 2;

// Keeps the last two digits with a leading zero: 7 gives "07", and 12 gives "12".
std::string TwoDigits(int64_t value) {
    const std::string text = "00" + std::to_string(value);
    return text.substr(text.size() - 2);
}

// ",", "-" for a discount, two digits of whole percent and two of hundredths.
std::string PercentSuffix(Amount percent) {
    // Example: -2.5% gives 250 hundredths, so the suffix is ",-0250".
    const int64_t hundredths = percent.abs().roundTo(2).raw / (Amount::kScale / 100);
    std::string suffix(1, kSeparator);
    if (percent.raw < 0) {
        suffix += '-';
    }
    return suffix + TwoDigits(hundredths / 100) + TwoDigits(hundredths % 100);
}

// One sum of the drawer reply: the leading number, in the printer's unit.
Amount ReadDrawerSum(std::string_view text, Amount factor) {
    bool fits = true;
    const Amount value = ReadLeadingNumber(text, &fits);
    if (!fits) {
        throw RuntimeError(error_number::kOverflow, "Overflow");
    }
    // Dividing by the leu factor turns the printer's unit back into lei.
    return value / factor;
}

RuntimeError InvalidArgument() {
    return RuntimeError(error_number::kInvalidArgument, "Invalid procedure call or argument");
}

}  // namespace

bool VanzareMarfa(Context& ctx, std::string& response) {
    CommandState& state = ctx.command;
    SaleLine& line = ctx.sale;
    try {
        // An empty group has no first character to send, so it is refused before anything is
        // composed.
        if (line.GrupaTVA.empty()) {
            throw InvalidArgument();
        }
        // Every group other than "E" is sent as its first character only.
        const char kind = line.GrupaTVA == kExemptGroup ? kBlankGroup : line.GrupaTVA[0];
        const char decimal = ctx.regional.decimal;
        const std::string quantity = FormatGeneral(line.CantitateArticol, decimal);
        state.ParametriComanda =
            (line.LinieNegativa ? "-" : "+") + FormatGeneral(line.PretArticol, decimal);
        // The percentage is added only while ProcentActiv is 1 and the percentage is non-zero.
        if (line.ProcentActiv == 1 && line.ProcentArticol.raw != 0) {
            state.ParametriComanda += PercentSuffix(line.ProcentArticol);
        }
        // This shortens ctx.sale itself, so the caller sees the truncated name afterwards.
        if (line.DenumireArticol.size() > kArticleNameMax) {
            line.DenumireArticol.resize(kArticleNameMax);
        }
        const std::string display(kDisplayTextSize, ' ');
        // Buffers are reset only after composing, just before the library call fills BufRaspuns
        // and BufStare.
        ResetBuffers(state);
        try {
            state.RezultatComanda = ctx.services.kordal.VanzareAfisareMarfa(
                ctx.settings.ComPort, line.DenumireArticol.c_str(),
                static_cast<unsigned char>(kind), quantity.c_str(), state.ParametriComanda.c_str(),
                display.c_str(), state.BufRaspuns.data(), state.BufStare.data());
        } catch (const RuntimeError&) {
            state.RezultatComanda = library_result::kNoReply;
            throw;
        }

        const int32_t result = state.RezultatComanda;
        if (result == library_result::kOk) {
            // The reply is judged for printer index 0, while the call itself used settings.ComPort
            // rather than PorturiImprimanta.
            int32_t printerIndex = 0;
            const bool accepted = JudgeAcceptedReply(ctx, printerIndex, response);
            if (accepted) {
                // Cleared only when the printer accepted the line, so a rejected line keeps its
                // percentage for a retry.
                line.ProcentActiv = 0;
            }
            return accepted;
        }
        if (IsExchangeFailure(result)) {
            ReportExchangeFailure(ctx, response, result);
            return false;
        }
        // kArgMissing and kArgKind each get their own error box; every other non-exchange code
        // falls through to the drop below.
        if (result == library_result::kArgMissing) {
            ReportProblem(ctx, response, "Lipsa text descriere produs", kTitleVeltarSpaced,
                          Icon::Error);
            return false;
        }
        if (result == library_result::kArgKind) {
            ReportProblem(ctx, response, "Cote TVA invalide", kTitleVeltarSpaced, Icon::Error);
            return false;
        }
        // A quantity or value the library refuses: the line is dropped, so its
        // percentage must not stick to the next one.
        line.ProcentActiv = 0;
        return false;
    } catch (const RuntimeError& failure) {
        // The log line names the command code and the time of the failure.
        const DateTime now = ctx.services.clock.now();
        const std::string logText = "Fct VanzareMarfa err: " + failure.description() +
                                    " , comanda=" + std::to_string(state.CodComanda) +
                                    " Data:" + FormatShortDate(now) + "/" + FormatLongTime(now);
        StandardFailure(ctx, logText, failure, true, false);
    }
    return false;
}

bool fctInOutSertar(Context& ctx, int32_t& printerIndex, Amount& amount, Amount& sumInDrawer,
                    Amount& sumPutIn, Amount& sumTakenOut, std::string& response) {
    CommandState& state = ctx.command;
    try {
        ResetBuffers(state);
        std::string payload;
        // Zero sends an empty text, which only reads the sums. Otherwise the text is a sign and
        // the magnitude in the printer's unit; for example, -50 with factor 1 becomes "-" followed
        // by 50.
        if (amount.raw != 0) {
            payload = (amount.raw > 0 ? "+" : "-") +
                      FormatGeneral(amount.abs() * ctx.money.FactorLeu, ctx.regional.decimal);
        }
        int32_t port = 0;
        try {
            // This turns the library's out_of_range into the RuntimeError that the outer catch
            // handles.
            port = state.PorturiImprimanta.at(static_cast<std::size_t>(printerIndex));
        } catch (const std::out_of_range&) {
            throw RuntimeError(error_number::kOutOfRange, "Subscript out of range");
        }
        try {
            state.RezultatComanda = ctx.services.kordal.InOutSume(
                port, payload.c_str(), state.BufRaspuns.data(), state.BufStare.data());
        } catch (const RuntimeError&) {
            state.RezultatComanda = library_result::kNoReply;
            throw;
        }

        const int32_t result = state.RezultatComanda;
        if (result == library_result::kOk) {
            if (!JudgeAcceptedReply(ctx, printerIndex, response)) {
                return false;
            }
            // Only a reply starting with 'D' carries sums; any other accepted reply returns true
            // and leaves the three sums unchanged.
            if (state.BufRaspuns.front() == kSumsReplyMark) {
                std::string_view text = state.BufRaspuns;
                // Trailing blanks are trimmed and "D," is removed before splitting, so
                // "D,1500,200,50   " becomes the fields "1500", "200" and "50".
                text = text.substr(0, text.find_last_not_of(' ') + 1);
                text.remove_prefix(std::min(kSumsReplyPrefix, text.size()));
                const auto first = text.find(kSeparator);
                if (first == std::string_view::npos) {
                    // Fewer than two separators means the reply cannot be split, and none of the
                    // three sums is written.
                    throw InvalidArgument();
                }
                const auto second = text.find(kSeparator, first + 1);
                if (second == std::string_view::npos) {
                    throw InvalidArgument();
                }
                const Amount factor = ctx.money.FactorLeu;
                // All three sums are parsed before any output is written, so a failing parse
                // leaves every output unchanged.
                const Amount inDrawer = ReadDrawerSum(text.substr(0, first), factor);
                const Amount putIn =
                    ReadDrawerSum(text.substr(first + 1, second - first - 1), factor);
                const Amount takenOut = ReadDrawerSum(text.substr(second + 1), factor);
                sumInDrawer = inDrawer;
                sumPutIn = putIn;
                sumTakenOut = takenOut;
            }
            return true;
        }
        if (IsExchangeFailure(result)) {
            ReportExchangeFailure(ctx, response, result);
            return false;
        }
        // The library refused the amount text and sent nothing: the cash did
        // not move, so the sales application must not be told it did.
        throw RuntimeError(
            error_number::kInvalidArgument,
            "Suma nu poate fi trimisa la imprimanta! (rezultat " + std::to_string(result) + ")");
    } catch (const RuntimeError& failure) {
        // The error text goes back in response as well as into the log.
        response = failure.description();
        ScrieLog(ctx, "fctInOutSertar: " + failure.description(), failure.number());
    }
    return false;
}

std::string CashLimitText(Amount factor) {
    Amount largest;
    try {
        // Example: a factor of 10000 divides kLargestCashAmount by 10000. If the division throws,
        // largest stays at its default value.
        largest = Amount::fromInt(receipt_totals::kLargestCashAmount) / factor;
    } catch (const RuntimeError&) {
        // A factor of 0 never comes from the printer's leu state.
    }
    return "Suma nu poate depasi " + FormatGeneral(largest) + " !";
}

}  // namespace veltar
