/*
 * Runs the startup checks that decide whether trading may begin: printer status bits, the leu
 * state and a comparison of the VAT rates in TVA.TXT with the printer's own. VerificariPornire
 * sends the status command, walks the status bits in a fixed order, reads the leu state and sets
 * the money scale from it, then calls VerificaCoteTVA. When every check passes it runs the first
 * polling tick itself; otherwise it either switches the polling timer off or ends the program.
 * STARE.TXT is published on every return path.
 */
#include "exchange/prechecks.h"

#include <optional>
#include <string>
#include <vector>

#include "command/codes.h"
#include "command/exchange.h"
#include "command/queries.h"
#include "command/status.h"
#include "exchange/idle_duties.h"
#include "exchange/receipt_identity.h"
#include "exchange/live_status.h"
#include "exchange/request_files.h"
#include "exchange/tick.h"
#include "core/failure.h"
#include "core/log.h"

namespace veltar {

namespace {

// The same count of four serves both TVA.TXT's fields and the groups in the printer's reply.
constexpr std::size_t kVatRateCount = 4;
// Command 15 answers per group: whole percent, a separator, hundredths, a separator.
constexpr std::size_t kRateStride = 4;
// For rate k the whole byte is at 4k and the hundredths byte at 4k+2; for k = 2 that is bytes 8
// and 10.
constexpr std::size_t kHundredthsOffset = 2;
// File rates are rounded to this many decimals before they are compared with the printer's rates.
constexpr int kRateDecimals = 4;

// Each File text goes to ERR.TXT, and the longer Box text to the operator's message box.
constexpr const char* kFiscalMemoryFullFile =
    "Memorie fiscala plina! Trebuie schimbata memoria fiscala.";
constexpr const char* kFiscalMemoryFullBox =
    "Memorie fiscala plina! Trebuie schimbata memoria fiscala. Chemati service-ul ";
constexpr const char* kInvalidRatesFile = "Cote TVA nevalide! Setati cotele din ecranul de SERVICE";
constexpr const char* kInvalidRatesBox =
    "Cote TVA nevalide! Setati cotele din ecranul de SERVICE, apoi OPRITI si REPORNITI "
    "programul.";
constexpr const char* kFewRecordsBox = "Mai sunt mai putin de 60 de inregistari in memoria fiscala!";
constexpr const char* kNoDisplayFile =
    "Lipsa display client ! Porniti sau cuplati la imprimanta display-ul client";
constexpr const char* kNoDisplayBox =
    "Lipsa display client ! Porniti sau cuplati la imprimanta display-ul client, apoi reporniti "
    "VELTAR 2000";
constexpr const char* kDayOverFile = "Au trecut 24 de ore de la primul bon fiscal. ";
constexpr const char* kDayOverBox =
    "Au trecut 24 de ore de la primul bon fiscal. \r\nTrebuie executat Inchidere Zi (Raport Z)!";
constexpr const char* kLeuReadFile = "Nu s-a putut da Citire Leu Greu! Verificati Imprimanta.";
constexpr const char* kLeuReadBox =
    "Nu s-a putut da Citire Leu Greu! Verificati Imprimanta. Programul trebuie restartat!";

constexpr const char* kVatFileMissing = "Fisierul TVA.TXT nu exista!";
constexpr const char* kVatFileEmpty =
    "Fisierul TVA.TXT este vid. Scrieti cele 4 cotele TVA separate prin TAB (09h) si lansati "
    "inca o data programul! ";
constexpr const char* kVatFileMalformed =
    " Fisiertul TVA.TXT contine erori de structura! Tranzactiile nu se pot efectua !";
constexpr const char* kVatRatesDiffer =
    "Atentie! Cotele de TVA din imprimanta nu corespund cu cotele transmise in fisierul "
    "TVA.TXT. Tranzactiile nu se pot efectua.!";
// Put in front of the failure's description in the log line.
constexpr const char* kVatFailureCode = "1.003";

// The sequence's own steps may not stop it: a failure of one is passed over
// and the next step runs (SkipOnFailure).
void ShowBox(Context& ctx, const std::string& text, const std::string& title, Icon icon) {
    SkipOnFailure([&] { ctx.services.ui.messageBox(text, title, icon, Buttons::Ok); });
}

void StopTrading(Context& ctx) {
    // With the polling timer off no further ticks run, so no request is served.
    SkipOnFailure([&] { ctx.services.ui.setPollingTimer(false); });
}

// The first line of TVA.TXT cut into its four fields, each ended by a TAB;
// nothing when a TAB is missing.
std::optional<std::vector<std::string>> VatFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t position = 0;
    // "9\t5\t0\t0\t" yields four fields; "9\t5\t0\t0" has no fourth TAB and yields nothing. Any
    // text after the fourth TAB is ignored.
    for (std::size_t k = 0; k < kVatRateCount; ++k) {
        const std::size_t tab = line.find('\t', position);
        if (tab == std::string::npos) return std::nullopt;
        fields.push_back(line.substr(position, tab - position));
        position = tab + 1;
    }
    return fields;
}

// A reply shorter than expected throws here instead of reading past the data, and VerificaCoteTVA
// catches that.
uint8_t ReplyByte(const std::string& data, std::size_t at) {
    if (at >= data.size()) {
        throw RuntimeError(error_number::kOutOfRange, "Subscript out of range");
    }
    return static_cast<uint8_t>(data[at]);
}

// Ends the process where a VAT check cannot go on at all; the main window is
// not closed first.
// Trading cannot start: the operator sees why, and so does the sales
// application, which otherwise would only see its requests never answered.
void RefuseTrading(Context& ctx, const std::string& text) {
    // An empty text, such as an empty command response, leaves ERR.TXT untouched, but the display
    // is still written.
    if (!text.empty()) ScrieErrInFis(ctx, text);
    WriteDisplay(ctx, text);
}

// Returns false so that a failing check can return its result directly.
bool EndProcess(Context& ctx, const std::string& text) {
    RefuseTrading(ctx, text);
    EndProgram(ctx, false);
    return false;
}

// Fills CoteTVAFisier from the file before asking the printer, and returns true only when all four
// rates match exactly.
bool CompareVatRates(Context& ctx) {
    ExchangeState& state = ctx.exchange;

    const std::optional<std::string> found = FindRequestFile(ctx, kVatRatesFile);
    // A missing file neither ends the program nor stops polling here; VerificariPornire switches
    // polling off afterwards.
    if (!found) {
        ScrieErrInFis(ctx, kVatFileMissing);
        ShowBox(ctx, kVatFileMissing, kTitleVeltarSpaced, Icon::Error);
        return false;
    }
    const std::vector<std::string> lines = ctx.services.files.readLines(*found);
    // An empty file refuses trading but keeps the process running, whereas a malformed one ends
    // it.
    if (lines.empty()) {
        RefuseTrading(ctx, kVatFileEmpty);
        return false;
    }
    const std::optional<std::vector<std::string>> fields = VatFields(lines.front());
    if (!fields) return EndProcess(ctx, kVatFileMalformed);
    for (std::size_t k = 0; k < kVatRateCount; ++k) {
        bool fits = true;
        const Amount rate = ReadLeadingNumber((*fields)[k], &fits);
        // The throw is caught in VerificaCoteTVA, which turns it into a refusal.
        if (!fits) ThrowAmountOverflow();
        state.CoteTVAFisier[k] = rate.roundTo(kRateDecimals);
    }

    std::string response;
    if (!SendCommand(ctx, 0, command_code::kReadVatRates, {}, response)) {
        return EndProcess(ctx, response);
    }
    const std::string& data = ctx.command.BufRaspuns;
    for (std::size_t k = 0; k < kVatRateCount; ++k) {
        const uint8_t whole = ReplyByte(data, kRateStride * k);
        const uint8_t hundredths = ReplyByte(data, kRateStride * k + kHundredthsOffset);
        // Whole byte 19 with hundredths byte 0 gives a rate of 19.
        state.CoteTVAImp[k] = Amount::fromInt(whole) + Amount::fromRaw(hundredths * 100);
    }

    // Compares all four rates at once, so a difference in any single group refuses trading.
    if (state.CoteTVAImp != state.CoteTVAFisier) {
        RefuseTrading(ctx, kVatRatesDiffer);
        return false;
    }
    return true;
}

}  // namespace

bool VerificaCoteTVA(Context& ctx) {
    try {
        return CompareVatRates(ctx);
    } catch (const RuntimeError& failure) {
        // Covers every RuntimeError from the comparison: an overflowing field, a short reply, or a
        // failure in file or command handling.
        WriteDisplay(ctx, failure.description());
        SkipOnFailure([&] { ScrieLog(ctx, kVatFailureCode + failure.description(), failure.number()); });
        // Trading stops here as for every other refusal over the rates, so the
        // sales application must hear why, or its requests just stay.
        ScrieErrInFis(ctx, failure.description());
        return false;
    }
}

void VerificariPornire(Context& ctx) {
    // However the checks end, STARE.TXT tells the outcome.
    struct PublishOnReturn {
        Context& ctx;
        ~PublishOnReturn() { PublishStatus(ctx); }
    } publish{ctx};
    CommandState& command = ctx.command;
    int32_t printerIndex = 0;

    std::string response;
    if (!SendCommand(ctx, printerIndex, command_code::kPrinterStatus, {}, response)) {
        // The polling timer keeps its state: a printer that does not answer
        // now may answer at the next tick.
        ScrieErrInFis(ctx, response);
        ShowBox(ctx, response, kTitleRutinaVerificare, Icon::Information);
        return;
    }

    // Order matters: a full fiscal memory and invalid rates stop trading; a nearly full memory
    // only warns; a missing customer display ends the program; an open day older than 24 hours
    // stops trading.
    if (IsSet(command, status_bit::kFiscalMemoryFull)) {
        ScrieErrInFis(ctx, kFiscalMemoryFullFile);
        ShowBox(ctx, kFiscalMemoryFullBox, kTitleRutinaVerificare, Icon::Information);
        StopTrading(ctx);
        return;
    }
    if (IsSet(command, status_bit::kInvalidVatRates)) {
        ScrieErrInFis(ctx, kInvalidRatesFile);
        ShowBox(ctx, kInvalidRatesBox, kTitleRutinaVerificare, Icon::Information);
        StopTrading(ctx);
        return;
    }
    // There is no return here, so the remaining checks still run after the warning.
    if (IsSet(command, status_bit::kFiscalMemoryNearlyFull)) {
        ShowBox(ctx, kFewRecordsBox, kTitleRutinaVerificare, Icon::Information);
    }
    if (IsSet(command, status_bit::kNoCustomerDisplay)) {
        ScrieErrInFis(ctx, kNoDisplayFile);
        ShowBox(ctx, kNoDisplayBox, kTitleVeltarSpaced, Icon::Error);
        EndProgram(ctx);
        return;
    }
    if (IsSet(command, status_bit::kDayOlderThan24Hours)) {
        ScrieErrInFis(ctx, kDayOverFile);
        ShowBox(ctx, kDayOverBox, kProgramTitle, Icon::None);
        StopTrading(ctx);
        return;
    }

    DateTime switchTime;
    int32_t switchZNumber = 0;
    std::string showBoxes = kShowBoxes;
    // If the leu state cannot be read, the program ends instead of just stopping trading.
    if (!CitesteLeuGreuImp(ctx, printerIndex, switchTime, switchZNumber, showBoxes)) {
        ScrieErrInFis(ctx, kLeuReadFile);
        ShowBox(ctx, kLeuReadBox, kProgramTitle, Icon::None);
        EndProgram(ctx);
        return;
    }
    // A nonzero leu state sets two decimals and a factor of 10000; zero sets no decimals and a
    // factor of 1.
    if (ctx.money.LeuGreu != 0) {
        ctx.money.NrZecimale = 2;
        ctx.money.FactorLeu = Amount::fromInt(10000);
    } else {
        ctx.money.NrZecimale = 0;
        ctx.money.FactorLeu = Amount::fromInt(1);
    }
    // This is set only once the leu read has succeeded.
    ctx.money.readFromPrinter = true;

    // Only on a full pass is the first tick run directly, rather than waiting for the timer.
    if (VerificaCoteTVA(ctx)) {
        ForgetPrinterIdentity(ctx);
        LookAtDayOnTradingStart(ctx);
        PollingTick(ctx);
    } else if (!ctx.exchange.programEnded) {
        StopTrading(ctx);
    }
}

}  // namespace veltar
