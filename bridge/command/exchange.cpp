/*
 * Runs one library exchange with the printer and judges its result. ExecutaComanda and
 * ExecutaComandaL each blank the shared buffers and make one library call, to the configured COM
 * port or to the port of the printer index. They store the result in ctx.command.RezultatComanda
 * and hand over to JudgeExchange. On result 0 it evaluates the status bytes; on a failed frame it
 * reports the failure text. TrimiteComandaImp makes the same call but shows its own boxes and maps
 * the result to an imp_result code. Buffers and result live in ctx.command, so every exchange
 * overwrites the previous one's.
 */
#include "command/exchange.h"

#include "command/codes.h"
#include "command/printer_watch.h"
#include "command/status.h"
#include "core/failure.h"
#include "core/log.h"

namespace veltar {

// Only these five results count as a failed frame exchange; every other nonzero result gives false
// here.
bool IsExchangeFailure(int32_t result) {
    switch (result) {
        case library_result::kChecksum:
        case library_result::kSequence:
        case library_result::kCommandEcho:
        case library_result::kEndByte:
        case library_result::kNoReply:
            return true;
        default:
            return false;
    }
}

namespace {

// Steps after the exchange, shared by ExecutaComanda and ExecutaComandaL.
bool JudgeExchange(Context& ctx, int32_t& printerIndex, std::string& response) {
    const int32_t result = ctx.command.RezultatComanda;
    NotePrinterReply(ctx);
    try {
        if (result == library_result::kOk) {
            return JudgeAcceptedReply(ctx, printerIndex, response);
        }
        // A nonzero result outside IsExchangeFailure ends in false with no report and the response
        // left as it was.
        if (IsExchangeFailure(result)) {
            ReportExchangeFailure(ctx, response, result);
        }
    } catch (const RuntimeError&) {
        // These two exchanges never raise to their caller; a failure here can
        // only end in "not done".
    }
    return false;
}

}  // namespace

bool JudgeAcceptedReply(Context& ctx, int32_t& printerIndex, std::string& response) {
    if (response == kShowBoxes) {
        // The evaluator must not be able to touch the caller's "-".
        std::string fresh = kShowBoxes;
        return VerificareExecutieComanda(ctx, printerIndex, fresh);
    }
    return VerificareExecutieComanda(ctx, printerIndex, response);
}

void ReportExchangeFailure(Context& ctx, std::string& response, int32_t result) {
    // The result indexes MesajeRezultat directly; the only caller shown passes results that passed
    // IsExchangeFailure, which the header says all have a text.
    ReportProblem(ctx, response, ctx.command.MesajeRezultat[static_cast<std::size_t>(result)],
                  kTitleNorvade, Icon::Error);
}

void ReportProblem(Context& ctx, std::string& response, const std::string& text,
                   const std::string& title, Icon icon) {
    // For example, a response of "-" shows a box and stays "-", while "" or any other value is
    // overwritten by the text, so a later report replaces an earlier one.
    if (response == kShowBoxes) {
        PublishBeforeBox(ctx);
        ctx.services.ui.messageBox(text, title, icon, Buttons::Ok);
    } else {
        response = text;
    }
}

void ResetBuffers(CommandState& state) {
    // The buffers are refilled to their fixed sizes (251 and 10) before each call, since the
    // library writes into them through raw pointers; nothing resizes them while the call runs.
    state.BufRaspuns.assign(CommandState::kReplySize, ' ');
    state.BufStare.assign(CommandState::kStatusSize, ' ');
}

bool ExecutaComanda(Context& ctx, int32_t& printerIndex, const std::string& payload, uint8_t code,
                    std::string& response) {
    CommandState& state = ctx.command;
    ResetBuffers(state);
    try {
        state.RezultatComanda =
            ctx.services.kordal.TrimiteTelegrama(ctx.settings.ComPort, payload.c_str(), code,
                                                 state.BufRaspuns.data(), state.BufStare.data());
    } catch (const RuntimeError&) {
        // The library could not be called (its file or export is missing).
        // Going on with the previous command's result would let an old 0 pass
        // for success; nothing reached the printer, so it is "no reply".
        state.RezultatComanda = library_result::kNoReply;
    }
    return JudgeExchange(ctx, printerIndex, response);
}

bool ExecutaComandaL(Context& ctx, int32_t& printerIndex, const std::string& block, uint8_t code,
                     std::string& response) {
    CommandState& state = ctx.command;
    ResetBuffers(state);
    try {
        // at() throws std::out_of_range for an index past the end of PorturiImprimanta, caught
        // below.
        const int32_t port = state.PorturiImprimanta.at(static_cast<std::size_t>(printerIndex));
        state.RezultatComanda = ctx.services.kordal.TrimiteTelegramaL(
            port, reinterpret_cast<const unsigned char*>(block.data()), code,
            reinterpret_cast<unsigned char*>(state.BufRaspuns.data()), state.BufStare.data());
    } catch (const std::out_of_range&) {
        // A printer index outside 0..2 names no port: nothing was sent.
        state.RezultatComanda = library_result::kNoReply;
    } catch (const RuntimeError&) {
        // As in ExecutaComanda, an unreachable library counts as no reply rather than leaving the
        // previous result in place.
        state.RezultatComanda = library_result::kNoReply;
    }
    return JudgeExchange(ctx, printerIndex, response);
}

int TrimiteComandaImp(Context& ctx, const std::string& payload, uint8_t code) {
    CommandState& state = ctx.command;
    ResetBuffers(state);
    try {
        state.RezultatComanda =
            ctx.services.kordal.TrimiteTelegrama(ctx.settings.ComPort, payload.c_str(), code,
                                                 state.BufRaspuns.data(), state.BufStare.data());
    } catch (const RuntimeError& failure) {
        state.RezultatComanda = library_result::kNoReply;
        NotePrinterReply(ctx);
        // A library that cannot be called is reported through StandardFailure with code "1.002"
        // and no box. It returns kOther, not kNoReply.
        StandardFailure(ctx, "1.002", failure);
        return imp_result::kOther;
    }
    // The reply is noted only once the library has returned a result, whatever that result is.
    NotePrinterReply(ctx);

    auto box = [&](const char* text, const char* title) {
        PublishBeforeBox(ctx);
        ctx.services.ui.messageBox(text, title, Icon::Error, Buttons::Ok);
    };
    // Sequence and command-echo errors share one imp_result, and an unknown result returns kOther
    // without a box.
    switch (state.RezultatComanda) {
        case library_result::kOk:
            return imp_result::kAccepted;
        case library_result::kChecksum:
            box("Eroare CRC: CRC prost !", kProgramTitle);
            return imp_result::kChecksum;
        case library_result::kSequence:
            box("Eroare data", kProgramTitle);
            return imp_result::kSequenceOrEcho;
        case library_result::kCommandEcho:
            box("Eroare comanda la imprimanta.", kProgramTitle);
            return imp_result::kSequenceOrEcho;
        case library_result::kEndByte:
            box("Eroare terminator comanda.", kProgramTitle);
            return imp_result::kTerminator;
        case library_result::kNoReply:
            box("Lipsa comunicatie cu imprimanta.", kTitleVeltarSpaced);
            return imp_result::kNoReply;
        default:
            return imp_result::kOther;
    }
}

bool SendCommand(Context& ctx, int32_t printerIndex, uint8_t code, const std::string& payload,
                 std::string& response) {
    CommandState& state = ctx.command;
    // The payload and code are kept in the shared state and passed on by reference to those
    // copies. printerIndex is taken by value, so whatever ExecutaComanda does to it never reaches
    // the caller.
    state.ParametriComanda = payload;
    state.CodComanda = code;
    return ExecutaComanda(ctx, printerIndex, state.ParametriComanda, state.CodComanda, response);
}

}  // namespace veltar
