#include "exchange/receipt_identity.h"

#include <cstdio>

#include "command/codes.h"
#include "command/exchange.h"
#include "command/queries.h"
#include "command/status.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/receipt_rules.h"
#include "core/text.h"
#include "exchange/request_files.h"

namespace veltar {

namespace {

// The printer's clock keeps its own pace; an hour-old reading is within a
// second of it, a week-old one need not be.
constexpr int64_t kClockReadingLifeSeconds = 3600;
// Nobody writes a tax code of more than a line; a file larger than this is
// not one.
constexpr std::size_t kBuyerFileLimit = 256;

// A text reply: the data up to the zero byte that ends them, without the
// blanks around.
std::string ReplyText(const std::string& buffer) {
    return TrimBlanks(buffer.substr(0, buffer.find('\0')));
}

// One identity text; nothing read when the exchange failed on the line (it
// is asked again at the next sale), empty when the printer does not know the
// command or refused it.
bool ReadText(Context& ctx, uint8_t code, std::string& text) {
    std::string response;
    if (SendCommand(ctx, 0, code, {}, response)) {
        text = IsSet(ctx.command, status_bit::kUnknownCommand) ? std::string()
                                                                : ReplyText(ctx.command.BufRaspuns);
        return true;
    }
    return !IsExchangeFailure(ctx.command.RezultatComanda);
}

void ReadClock(Context& ctx) {
    PrinterIdentityState& id = ctx.exchange.identity;
    DateTime printer;
    int32_t index = 0;
    std::string response;
    if (!CitesteDataOraImp(ctx, index, printer, response)) return;
    // A reply that did not read as a date leaves the clock unknown.
    if (printer.year < 2000) return;
    const int64_t system = ToEpochSeconds(ctx.services.clock.now());
    id.clockKnown = true;
    id.clockOffsetSeconds = ToEpochSeconds(printer) - system;
    id.clockReadAt = system;
}

}  // namespace

void ForgetPrinterIdentity(Context& ctx) { ctx.exchange.identity = {}; }

void LearnPrinterIdentity(Context& ctx) {
    PrinterIdentityState& id = ctx.exchange.identity;
    try {
        const int64_t now = ToEpochSeconds(ctx.services.clock.now());
        if (id.asked && now >= id.askedAt && now - id.askedAt < kClockReadingLifeSeconds) return;
        id.asked = true;
        id.askedAt = now;
        if (!id.read) {
            std::string series, code;
            const bool readSeries = ReadText(ctx, command_code::kReadFiscalSeries, series);
            const bool readCode = ReadText(ctx, command_code::kReadFiscalCode, code);
            id.fiscalSeries = series;
            id.fiscalCode = code;
            id.read = readSeries && readCode;
        }
        ReadClock(ctx);
    } catch (const RuntimeError& failure) {
        SkipOnFailure([&] { ScrieLog(ctx, "LearnPrinterIdentity: " + failure.description(), failure.number()); });
    }
}

std::string PrinterTimeNow(Context& ctx) {
    const PrinterIdentityState& id = ctx.exchange.identity;
    if (!id.clockKnown) return {};
    const DateTime t =
        FromEpochSeconds(ToEpochSeconds(ctx.services.clock.now()) + id.clockOffsetSeconds);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

bool ReadBuyerTaxCode(Context& ctx, std::string& code) {
    code.clear();
    const std::optional<std::string> found = FindRequestFile(ctx, kBuyerTaxCodeFile);
    if (!found) return true;
    const std::optional<FileStamp> stamp = ctx.services.files.stamp(*found);
    TaxCodeCheck check;
    std::string line;
    if (stamp && stamp->size > static_cast<int64_t>(kBuyerFileLimit)) {
        check.fault = TaxCodeFault::Length;
    } else {
        const std::string bytes = ctx.services.files.readAll(*found);
        line = bytes.substr(0, bytes.find_first_of("\r\n"));
        check = CheckBuyerTaxCode(line);
    }
    if (check.ok()) {
        code = check.code;
        return true;
    }
    // Shown as typed, but never more than a receipt line of it.
    line = line.substr(0, kTextLineWidth);
    const std::string text = std::string("Fisierul ") + kBuyerTaxCodeFile +
                             ": codul fiscal al cumparatorului \"" + line + "\" " +
                             TaxCodeFaultTextRo(check.fault) +
                             ". Vanzarea nu se poate efectua! Corectati sau stergeti fisierul " +
                             kBuyerTaxCodeFile + ".";
    ScrieErrInFis(ctx, text);
    ctx.services.ui.messageBox(text, kTitleVeltarSpaced, Icon::Error, Buttons::Ok);
    return false;
}

void WriteReceiptIdentity(Context& ctx, const SaleRecord& record, int32_t receipt) {
    const PrinterIdentityState& printer = ctx.exchange.identity;
    ReceiptIdentity id;
    id.request = record.request;
    id.receipt = receipt;
    id.fiscalSeries = printer.fiscalSeries;
    id.fiscalCode = printer.fiscalCode;
    id.printedAt = record.printedAt;
    // The day-end report the receipt belongs to is the one after the last.
    if (record.zNumber >= 0) id.zNumber = static_cast<int64_t>(record.zNumber) + 1;
    id.buyerTaxCode = record.buyerTaxCode;
    ReplaceResponseFile(ctx, kReceiptIdentityFile, FormatReceiptIdentity(id));
}

}  // namespace veltar
