/*
 * Runs single printer commands and decodes their replies. Each operation fills the shared
 * CommandState (ParametriComanda, CodComanda), sends it through ExecutaComanda or ExecutaComandaL,
 * then reads BufRaspuns or the status bits to produce its result. Most operations catch
 * RuntimeError, log it under their own prefix, and report failure by returning false or a
 * sale_state code rather than throwing. The anonymous helpers do the decoding: ByteAt guards each
 * index, ReadPrinterDateTime reads a packed-BCD date and time as two independent parts, and
 * ReadLeuState sets ctx.money.LeuGreu for both the leu read and the leu switch. fctFunctia33 holds
 * the port on the 60-second time-out only while the report runs.
 */
#include "command/queries.h"

#include <limits>
#include <string_view>

#include "command/codes.h"
#include "command/exchange.h"
#include "command/status.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/text.h"

namespace veltar {

namespace {

// Shown by fctFunctia11 and fctFunctia75 when the printer reports a power failure inside the
// receipt; both then return false.
constexpr const char* kPowerFailureText = "Cadere de tensiune! Bonul va fi recuperat!";
// Only entries 1 to 3 of LiniiHeaderFooter are printed after opening a receipt; entry 0 is not
// read here.
constexpr std::size_t kHeaderLineCount = 3;

// Layout of the leu-state reply (commands 51 and 52), offsets into BufRaspuns.
constexpr std::size_t kLeuStateAt = 0;
// The switch date-time takes six bytes (offsets 1 to 6), so the two-byte Z number starts right
// after it at 7.
constexpr std::size_t kLeuSwitchTimeAt = 1;
constexpr std::size_t kLeuZNumberAt = 7;
// Only a zero state byte counts as redenominated; every other value is read as the old leu.
constexpr uint8_t kLeuRedenominated = 0x00;

// Callers throw these and log their number and description through their own catch blocks.
RuntimeError Overflow() {
    return RuntimeError(error_number::kOverflow, "Overflow");
}
RuntimeError TypeMismatch() {
    return RuntimeError(error_number::kTypeMismatch, "Type mismatch");
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month is range-checked before it indexes kDays, so the table is never read out of bounds.
// Example: day 29, month 2, year 2023 fails because 2023 is no leap year.
bool IsCalendarDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    const int last = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    return day <= last;
}

// Throws kOutOfRange instead of reading past the reply; every caller here catches RuntimeError.
uint8_t ByteAt(const std::string& data, std::size_t at) {
    if (at >= data.size()) {
        throw RuntimeError(error_number::kOutOfRange, "Subscript out of range");
    }
    return static_cast<uint8_t>(data[at]);
}

// Six packed-BCD bytes from `at` on: seconds, minutes, hours, day, month,
// two-digit year. A date or time part that does not read (a half above 9, or
// no such day or hour) is logged and left at zero, the empty date 30.12.1899
// or midnight, so the caller still gets the other part.
DateTime ReadPrinterDateTime(Context& ctx, const std::string& logPrefix, const std::string& data,
                             std::size_t at) {
    DateTime result;
    try {
        // Byte at+5 holds only two digits, so expandTwoDigitYear chooses the century before the
        // calendar check.
        const int day = FromPackedBcd(ByteAt(data, at + 3));
        const int month = FromPackedBcd(ByteAt(data, at + 4));
        const int year = DateTime::expandTwoDigitYear(FromPackedBcd(ByteAt(data, at + 5)));
        // Example: bytes 0x31 and 0x04 give day 31, month 4, and April has 30 days, so the date
        // part stays empty while the time part below is still read.
        if (!IsCalendarDate(year, month, day)) {
            throw TypeMismatch();
        }
        result.year = year;
        result.month = month;
        result.day = day;
    } catch (const RuntimeError& failure) {
        ScrieLog(ctx, logPrefix + failure.description(), failure.number());
    }
    // This is a separate try so that a bad date cannot stop the time from being read.
    try {
        const int second = FromPackedBcd(ByteAt(data, at));
        const int minute = FromPackedBcd(ByteAt(data, at + 1));
        const int hour = FromPackedBcd(ByteAt(data, at + 2));
        // Example: hour byte 0x24 decodes to 24 and is rejected, leaving the time at midnight.
        if (hour > 23 || minute > 59 || second > 59) {
            throw TypeMismatch();
        }
        result.hour = hour;
        result.minute = minute;
        result.second = second;
    } catch (const RuntimeError& failure) {
        ScrieLog(ctx, logPrefix + failure.description(), failure.number());
    }
    return result;
}

// Steps shared by the leu read and the leu switch once the reply is judged:
// LeuGreu from data byte 1 and, after a switch, its date-time and Z number.
void ReadLeuState(Context& ctx, const std::string& logPrefix, DateTime& switchTime,
                  int32_t& switchZNumber) {
    // A copy, so that BufRaspuns keeps its 251 characters for the caller.
    const std::string data = ctx.command.BufRaspuns;
    // LeuGreu is written before the switch details, so it stays set even if reading the date or
    // the Z number throws afterwards.
    ctx.money.LeuGreu = ByteAt(data, kLeuStateAt) == kLeuRedenominated ? 1 : 0;
    // Only a switched printer has a switch time and Z number; otherwise the caller keeps its
    // initial values, the current time and -1.
    if (ctx.money.LeuGreu == 1) {
        switchTime = ReadPrinterDateTime(ctx, logPrefix, data, kLeuSwitchTimeAt);
        // Big-endian: bytes 0x01 0x2C give 1*256 + 44 = 300.
        switchZNumber = ByteAt(data, kLeuZNumberAt) * 256 + ByteAt(data, kLeuZNumberAt + 1);
    }
}

void LogWithPrefix(Context& ctx, const std::string& prefix, const RuntimeError& failure) {
    ScrieLog(ctx, prefix + failure.description(), failure.number());
}

}  // namespace

// Parameters are cleared by ResetBuffers and then set, so no text from an earlier command reaches
// command kOpenFiscalReceipt. receiptNumber is written only after the reply parses and fits in
// int32.
bool DeschideBonFiscal(Context& ctx, int32_t& printerIndex, int32_t& receiptNumber,
                       std::string& response) {
    CommandState& state = ctx.command;
    try {
        ResetBuffers(state);
        state.ParametriComanda = std::string{'\x01', '\x01'};
        state.CodComanda = command_code::kOpenFiscalReceipt;
        if (!ExecutaComanda(ctx, printerIndex, state.ParametriComanda, state.CodComanda,
                            response)) {
            // The exchange failed, so receiptNumber keeps its previous value.
            return false;
        }
        bool fits = true;
        // fits turns false when the leading number does not fit in an Amount; that case is treated
        // like a value too large for int32.
        const Amount number = ReadLeadingNumber(state.BufRaspuns, &fits);
        if (!fits) {
            throw Overflow();
        }
        // The number is rounded before the range check, so 12.6 gives 13, while 2147483648
        // overflows.
        const int64_t whole = number.roundToInteger();
        if (whole < std::numeric_limits<int32_t>::min() ||
            whole > std::numeric_limits<int32_t>::max()) {
            throw Overflow();
        }
        receiptNumber = static_cast<int32_t>(whole);
    } catch (const RuntimeError& failure) {
        LogWithPrefix(ctx, "", failure);
        return false;
    }

    // The receipt is open: a header line that does not print must not undo that.
    for (std::size_t line = 1; line <= kHeaderLineCount; ++line) {
        try {
            // The status buffer is blanked before each line, so one line's status bytes cannot be
            // mistaken for the next line's.
            state.BufStare.assign(CommandState::kStatusSize, ' ');
            const std::string& text = ctx.LiniiHeaderFooter[line];
            // Lines that are empty or only blanks send nothing.
            if (!TrimBlanks(text).empty()) {
                state.ParametriComanda = text;
                state.CodComanda = command_code::kPrintLine;
                ExecutaComanda(ctx, printerIndex, text, command_code::kPrintLine, response);
            }
        } catch (const RuntimeError&) {
        }
    }
    return true;
}

uint8_t VerificareStareImprimantaVinzare(Context& ctx, int32_t& printerIndex,
                                         std::string& response) {
    CommandState& state = ctx.command;
    // Starts as kQueryFailed, which is what a failed exchange or a caught exception returns.
    uint8_t result = sale_state::kQueryFailed;
    try {
        state.ParametriComanda.clear();
        state.CodComanda = command_code::kTransactionState;
        if (!ExecutaComanda(ctx, printerIndex, state.ParametriComanda, state.CodComanda,
                            response)) {
            return result;
        }
        // An open fiscal receipt means the sale can go on, and response keeps what the exchange
        // put there.
        if (IsSet(state, status_bit::kFiscalReceiptOpen)) {
            result = sale_state::kReceiptOpen;
            return result;
        }
        // Stored whatever the response held: the caller shows it to explain the reprint.
        response = "A avut loc o cadere de tensiune! Bonul va fi retiparit";
        // No receipt is open even though the exchange succeeded, so the sale has to be printed
        // again.
        result = sale_state::kReceiptLost;
    } catch (const RuntimeError& failure) {
        // The log line carries the date and time of the failure.
        const DateTime now = ctx.services.clock.now();
        ScrieLog(ctx,
                 "VerificareStareImprimantaVinzare: " + failure.description() + " " +
                     FormatShortDate(now) + "/" + FormatLongTime(now),
                 failure.number());
    }
    return result;
}

// There is no try here, so a RuntimeError from the exchange reaches the caller. The function
// returns true even when a date or time part did not decode; that part is then left empty.
bool CitesteDataOraImp(Context& ctx, int32_t& printerIndex, DateTime& dateTime,
                       std::string& response) {
    const std::string prefix = "CitesteDataOraImp: ";
    CommandState& state = ctx.command;
    state.ParametriComanda.clear();
    state.CodComanda = command_code::kReadDateTime;
    if (!ExecutaComanda(ctx, printerIndex, state.ParametriComanda, state.CodComanda, response)) {
        return false;
    }
    // The date-time starts at offset 0 of the reply: seconds, minutes, hours, day, month, year.
    dateTime = ReadPrinterDateTime(ctx, prefix, state.BufRaspuns, 0);
    return true;
}

bool CitesteLeuGreuImp(Context& ctx, int32_t& printerIndex, DateTime& switchTime,
                       int32_t& switchZNumber, std::string& response) {
    const std::string prefix = "CitesteLeuGreuImp: ";
    CommandState& state = ctx.command;
    // These defaults reach the caller when the printer has not switched, lacks the leu commands,
    // or the reply cannot be read.
    switchTime = ctx.services.clock.now();
    switchZNumber = -1;
    state.ParametriComanda.clear();
    state.CodComanda = command_code::kReadLeuState;
    if (!ExecutaComanda(ctx, printerIndex, state.ParametriComanda, state.CodComanda, response)) {
        return false;
    }
    // Checked before the reply is read, because a printer that does not know the command sends no
    // leu state.
    if (IsSet(state, status_bit::kUnknownCommand)) {
        // A printer without the leu commands still counts in the old leu.
        ctx.money.LeuGreu = 0;
        return true;
    }
    // A short reply is logged, yet the read still counts as done; LeuGreu may already have been
    // set from byte 0.
    try {
        ReadLeuState(ctx, prefix, switchTime, switchZNumber);
    } catch (const RuntimeError& failure) {
        LogWithPrefix(ctx, prefix, failure);
    }
    return true;
}

bool ScrieLeuGreuImp(Context& ctx, int32_t& printerIndex, DateTime& switchTime,
                     int32_t& switchZNumber) {
    const std::string prefix = "ScrieLeuGreuImp: ";
    CommandState& state = ctx.command;
    switchTime = ctx.services.clock.now();
    switchZNumber = -1;
    state.ParametriComanda.clear();
    state.CodComanda = command_code::kSwitchLeu;
    // kShowBoxes is passed as the response, so this exchange reports through message boxes instead
    // of returning text. A local copy is used because the parameter is a non-const reference.
    std::string showBoxes = kShowBoxes;
    if (!ExecutaComanda(ctx, printerIndex, state.ParametriComanda, state.CodComanda, showBoxes)) {
        return false;
    }

    // A status bit that stops the switch, with the box text and title shown for it.
    struct Refusal {
        StatusBit bit;
        const char* text;
        const char* title;
        bool oldLeu = false;  // the printer has no leu commands, so it counts in the old leu
    };
    // Checked in table order; only the first bit that is set gets a box.
    static constexpr Refusal kRefusals[] = {
        {status_bit::kUnknownCommand, "Comanda Scrie Leu Greu Inexistenta!", kTitleRutinaVerificare,
         true},
        {status_bit::kFiscalReceiptOpen, "Comanda interzisa. Este deschis un bon fiscal!",
         kTitleNorvade},
        {status_bit::kNonFiscalReceiptOpen, "Comanda interzisa. Este deschis un bon nefiscal!",
         kTitleNorvade},
        {status_bit::kNotAllowedInFiscalMode,
         "Executarea comenzii nu e permisa in regimul fiscal curent!\r\n"
         "Trebuie dat Raport Z (Inchidere zi) inainte de trecere!",
         kTitleRutinaVerificare},
        {status_bit::kFiscalMemoryWriteError,
         "A aparut o eroare la inregistrarea in memoria fiscala !", kTitleRutinaVerificare},
    };
    for (const Refusal& refusal : kRefusals) {
        if (IsSet(state, refusal.bit)) {
            // Only the unknown-command refusal changes LeuGreu; every other refusal leaves it as
            // it was.
            if (refusal.oldLeu) {
                ctx.money.LeuGreu = 0;
            }
            ctx.services.ui.messageBox(refusal.text, refusal.title, Icon::Information, Buttons::Ok);
            return false;
        }
    }
    // With no refusal bit set, the reply is read the same way as in CitesteLeuGreuImp.
    try {
        ReadLeuState(ctx, prefix, switchTime, switchZNumber);
    } catch (const RuntimeError& failure) {
        LogWithPrefix(ctx, prefix, failure);
    }
    return true;
}

bool fctFunctia11(Context& ctx, int32_t& printerIndex, std::string& response) {
    CommandState& state = ctx.command;
    try {
        // The printer ends this loop by closing or cancelling the receipt; one
        // that never does must not keep the bridge waiting for ever.
        for (int round = 0; round < kCloseReceiptRounds; ++round) {
            state.ParametriComanda.clear();
            state.CodComanda = command_code::kCloseFiscalReceipt;
            if (!ExecutaComanda(ctx, printerIndex, state.ParametriComanda, state.CodComanda,
                                response)) {
                return false;
            }
            // Power failure is checked before the open-receipt bit, so it returns false even while
            // the receipt still reads as open.
            if (IsSet(state, status_bit::kPowerFailInReceipt)) {
                WriteDisplay(ctx, kPowerFailureText);
                return false;
            }
            // true only once the printer no longer reports an open fiscal receipt.
            if (!IsSet(state, status_bit::kFiscalReceiptOpen)) {
                return true;
            }
        }
        // Reached only after kCloseReceiptRounds (1000) sends with the receipt still open; this
        // path returns false.
        const std::string text = "Bonul fiscal nu s-a inchis dupa " +
                                 std::to_string(kCloseReceiptRounds) +
                                 " comenzi. Verificati imprimanta!";
        ScrieLog(ctx, "fctFunctia11: " + text, 0);
        ReportProblem(ctx, response, text, kTitleNorvade, Icon::Information);
    } catch (const RuntimeError& failure) {
        LogWithPrefix(ctx, "fctFunctia11: ", failure);
    }
    return false;
}

bool fctFunctia33(Context& ctx, int32_t& printerIndex, const std::string& reportKind,
                  std::string& response) {
    CommandState& state = ctx.command;
    bool longTimeOut = false;
    int32_t port = 0;
    try {
        ResetBuffers(state);
        // at() throws std::out_of_range for a bad printerIndex. It is logged below as kOutOfRange,
        // before any time-out has changed.
        port = state.PorturiImprimanta.at(static_cast<std::size_t>(printerIndex));
        ctx.services.kordal.TimeOut60(port);
        // Set only after TimeOut60 succeeded, so the cleanup below restores the short time-out
        // only when the long one is in force.
        longTimeOut = true;
        state.CodComanda = command_code::kReport;
        const bool outcome =
            ExecutaComanda(ctx, printerIndex, reportKind, state.CodComanda, response);
        // Cleared before TimeOut6, so a throw from TimeOut6 here is not followed by a second
        // attempt in the cleanup.
        longTimeOut = false;
        ctx.services.kordal.TimeOut6(port);
        return outcome;
    } catch (const std::out_of_range&) {
        LogWithPrefix(ctx, "fctFunctia33: ",
                      RuntimeError(error_number::kOutOfRange, "Subscript out of range"));
    } catch (const RuntimeError& failure) {
        LogWithPrefix(ctx, "fctFunctia33: ", failure);
    }
    if (longTimeOut) {
        // Every later command would otherwise wait 60 seconds for a silent printer.
        try {
            ctx.services.kordal.TimeOut6(port);
        } catch (const RuntimeError&) {
        }
    }
    return false;
}

bool fctFunctia75(Context& ctx, int32_t& printerIndex, const std::string& kind,
                  const std::string& vatGroup, Amount value, std::string& response) {
    // The amount field is 8 bytes, but the printer reads only values below 2^31.
    constexpr int64_t kAmountLimit = int64_t{1} << 31;
    constexpr int kAmountBytes = 8;
    constexpr int64_t kMaxPercentWhole = 255;  // one byte

    CommandState& state = ctx.command;
    try {
        // A zero value sends nothing and counts as success.
        if (value.raw == 0) {
            return true;
        }
        state.ParametriComanda.clear();
        state.CodComanda = command_code::kMarkupDiscount;
        const bool negative = value.raw < 0;
        // Payload codes: "," for a percentage markup, ",r" for a percentage discount, ":" for an
        // amount markup, ";" for an amount discount. Any other kind returns true without sending.
        const bool percentage = kind == ",";
        std::string payload;
        if (percentage) {
            payload = negative ? ",r" : ",";
        } else if (kind == ":") {
            payload = negative ? ";" : ":";
        } else {
            return true;
        }
        // Only the first character of vatGroup is sent; an empty vatGroup adds nothing.
        payload += vatGroup.substr(0, 1);

        const Amount magnitude = value.abs();
        if (percentage) {
            // Rounded to hundredths as a whole, so 5.996 becomes 6 and 0
            // rather than 5 and a hundredths byte of 100.
            const int64_t hundredths = magnitude.roundTo(2).raw / (Amount::kScale / 100);
            // Example: 12.35% gives 1235 hundredths, which is sent as whole byte 12 and hundredths
            // byte 35.
            const int64_t whole = hundredths / 100;
            if (whole > kMaxPercentWhole) {
                throw Overflow();
            }
            payload += static_cast<char>(whole);
            payload += static_cast<char>(hundredths % 100);
        } else {
            // The amount is scaled to the printer's unit by Multiplu; for example, 12.34 with
            // Multiplu 100 gives 1234 units.
            const int64_t units = (magnitude * ctx.settings.Multiplu).roundToInteger();
            if (units >= kAmountLimit) {
                // Sending it would put a different amount on the receipt.
                throw Overflow();
            }
            // Eight bytes, most significant first: 1234 is sent as six zero bytes followed by 0x04
            // 0xD2.
            for (int shift = (kAmountBytes - 1) * 8; shift >= 0; shift -= 8) {
                payload += static_cast<char>((units >> shift) & 0xFF);
            }
        }
        // A length byte comes first: a percentage discount is ",r" plus group plus two bytes,
        // giving 5; an amount is one sign character plus group plus eight bytes, giving 10.
        state.ParametriComanda = static_cast<char>(payload.size()) + payload;
        if (!ExecutaComandaL(ctx, printerIndex, state.ParametriComanda, state.CodComanda,
                             response)) {
            return false;
        }
        // The power-failure bit is checked only after a successful exchange; it turns that success
        // into false.
        if (IsSet(state, status_bit::kPowerFailInReceipt)) {
            WriteDisplay(ctx, kPowerFailureText);
            return false;
        }
        return true;
    } catch (const RuntimeError& failure) {
        LogWithPrefix(ctx, "fctFunctia75: ", failure);
    }
    return false;
}

// The box and the log are in separate try blocks, so a failing box is still logged, always with
// number 100.
void WriteDisplay(Context& ctx, const std::string& message, int /*unused*/) {
    try {
        PublishBeforeBox(ctx);
        ctx.services.ui.messageBox(message, ctx.settings.Titlu, Icon::None, Buttons::Ok);
    } catch (const RuntimeError&) {
    }
    try {
        ScrieLog(ctx, "WriteDisplay:" + message, 100);
    } catch (const RuntimeError&) {
    }
}

}  // namespace veltar
