/*
 * The fiscal elements screen CfgElemFisc reads and writes the printer's four identity elements,
 * reads and writes its four VAT rates, fiscalizes it, and switches to or checks the redenominated
 * leu. The identity buttons share ReadIdentity and WriteIdentity, driven by one IdentityElement
 * record per element that holds its form field, command codes, location codes and refusal texts.
 * Every handler runs inside RunHandler under its location code, sends through TrimiteComandaImp or
 * CallLibrary, and judges the outcome with StatusAccepted and the status bits. The leu handlers
 * call MoneyFollowsLeuGreu after every read or write of the leu state, so FactorLeu and NrZecimale
 * always match ctx.money.LeuGreu.
 */
#include "service/fiscal_elements.h"

#include "command/codes.h"
#include "command/exchange.h"
#include "command/queries.h"
#include "command/status.h"
#include "core/text.h"
#include "core/datetime.h"

namespace veltar {

using handlers::FailureLog;
using handlers::FailureRoute;
using handlers::RunHandler;
using service_detail::BoxValue;
using service_detail::CallLibrary;
using service_detail::FloorToInteger;
using service_detail::OneOf;
using service_detail::ReplyText;

namespace {

// Only the fiscal series and the fiscal code carry a tooLongText, so only they are refused past 15
// characters after trimming; the name and address have no length check here.
constexpr std::size_t kCodeOrSeriesMax = 15;
constexpr std::size_t kVatBoxes = 4;
// Rate k starts at byte k*4 of the reply: the whole percent is at that byte and the hundredths two
// bytes later. For example, box 2 reads bytes 8 and 10, and box 3 needs the reply to reach byte
// 14.
constexpr std::size_t kVatReplyGroup = 4;  // bytes per rate in the reply of 15
// ToRateBytes throws an amount overflow for a rate whose rounded whole part is above this or below
// 0.
constexpr int kMaxRateWhole = 255;         // the whole percent travels in one byte

constexpr const char* kNotAllowedText =
    "Executarea comenzii nu e permisa in regimul fiscal curent!";
constexpr const char* kAllZeroText = "Cotele de TVA nu pot fi toate 0 sau vide!";
constexpr const char* kDayEndFirstText =
    "Cotele TVA nu se pot scrie decat dupa executarea raportului Z (Inchiderea de zi)";
constexpr const char* kVatNoReplyText = "Lipsa comunicatie cu imprimanta. Eroare IRECUPERABILA";
constexpr const char* kFiscalizeQuestion =
    "Fiscalizarea imprimantei este IREVERSIBILA si nu se poate face decat O SINGURA DATA. "
    "\rDoriti fiscalizarea imprimantei?";
constexpr const char* kLeuTooEarlyText =
    "Trecerea la Leul Greu nu se poate face decat incepand cu data de 30.06.2005!";
constexpr const char* kLeuQuestion =
    "ATENTIE! Acest Proces este ireversibil!\r\nSunteti siguri ca doriti sa treceti la Leu Greu?";
constexpr const char* kLeuDoneText = "S-a realizat trecerea la Leu Greu";
constexpr const char* kLeuFailedText = "Nu s-a reusit trecerea la Leu Greu!";
constexpr const char* kLeuAlreadyText = "Imprimanta este setata deja pe leu greu!";
constexpr const char* kNoLeuReadText = "Nu exista Comanda Citire Leu Greu!";
constexpr const char* kNoLeuReadCheckText =
    "Nu exista Comanda Citire Leu Greu! Verificati Kordal.dll si procesor imprimanta";
constexpr const char* kLeuSwitchedOnText = "S-a facut trecerea la Leu Greu pe data de: ";
constexpr const char* kLeuNotSwitchedText = "Nu s-a facut trecerea la Leu Greu!";

// The first day on which the printer may switch to the redenominated leu.
constexpr DateTime kLeuSwitchAllowedFrom{2005, 6, 30, 0, 0, 0};

// Used only by TVAKeyDown: no location code and FailureLog::None.
const FailureRoute kEnterKeyRoute{"", FailureLog::None};

FailureRoute CodeAlone(const char* code) { return FailureRoute{code, FailureLog::CodeAlone}; }

// An OK-only box, by default under kProgramTitle with no icon.
void Show(Context& ctx, const std::string& text, const char* title = kProgramTitle,
          Icon icon = Icon::None) {
    ctx.services.ui.messageBox(text, title, icon, Buttons::Ok);
}

// VerificareExecutieComanda with its boxes shown.
bool StatusAccepted(Context& ctx) {
    // VerificareExecutieComanda takes both printerIndex and response by reference, so fresh locals
    // are used on each call.
    int32_t printerIndex = 0;
    std::string response = kShowBoxes;
    return VerificareExecutieComanda(ctx, printerIndex, response);
}

// A write the printer took, but that its fiscal mode does not allow.
void ReportNotAllowed(Context& ctx) {
    // The not-allowed bit is looked at only once the status check has passed, so a refused status
    // never also shows kNotAllowedText.
    if (StatusAccepted(ctx) && IsSet(ctx.command, status_bit::kNotAllowedInFiscalMode)) {
        Show(ctx, kNotAllowedText, kTitleRutinaVerificare, Icon::Information);
    }
}

// The amounts follow the printer's leu state as the trading checks set
// them: a screen that reads or changes the state without them would leave
// the cash amounts counted in the other leu until the checks ran again.
void MoneyFollowsLeuGreu(Context& ctx) {
    MoneyState& money = ctx.money;
    // Any nonzero LeuGreu counts as the redenominated leu. In cash_drawer an amount is multiplied
    // by FactorLeu, so 12.5 typed there becomes 125000 in the printer's unit; with factor 1 it
    // stays 12.5 and no point may be typed.
    if (money.LeuGreu != 0) {
        money.NrZecimale = 2;
        money.FactorLeu = Amount::fromInt(10000);
    } else {
        money.NrZecimale = 0;
        money.FactorLeu = Amount::fromInt(1);
    }
}

// A rate as the printer takes it: whole percent and hundredths. The rate is
// rounded to hundredths first, so 19.999 is 20 and 0, never 19 and 100.
struct RateBytes {
    int32_t whole;
    int32_t hundredths;
};
RateBytes ToRateBytes(Amount rate) {
    // Worked example: 7.456 rounds to 7.46, giving a whole part of 7. The remaining 0.46 in raw
    // units, divided by a hundredth of kScale, gives 46.
    const Amount rounded = rate.roundTo(2);
    const int64_t whole = FloorToInteger(rounded);
    if (whole < 0 || whole > kMaxRateWhole) ThrowAmountOverflow();
    // The hundredths come from subtracting the whole part from the rounded rate and dividing the
    // raw remainder by kScale/100, so they stay within 0 to 99.
    const int64_t hundredths = (rounded - Amount::fromInt(whole)).raw / (Amount::kScale / 100);
    return {static_cast<int32_t>(whole), static_cast<int32_t>(hundredths)};
}

std::string FormatRate(uint8_t whole, uint8_t hundredths) {
    // Hundredths below 10 get a padding zero: 9 and 5 give "9.05", while 19 and 50 give "19.50".
    return std::to_string(whole) + (hundredths < 10 ? ".0" : ".") + std::to_string(hundredths);
}

std::string WithoutLeadingBlanks(const std::string& text) {
    // A text that is empty or all blanks gives an empty string.
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

}  // namespace

// One identity element: its field, its read and write commands, the
// location codes of both buttons and the texts of the write's checks.
struct service_detail::IdentityElement {
    FiscalControl field;
    uint8_t readCode;
    const char* readLocation;
    uint8_t writeCode;
    const char* writeLocation;
    const char* emptyText;
    const char* tooLongText;  // nullptr: no length check here
};

namespace {

using Identity = service_detail::IdentityElement;

// The read location and write location codes are the ones RunHandler reports when the matching
// button fails.
const Identity kFiscalSeries{FiscalControl::Seriefiscala,
                             command_code::kReadFiscalSeries,
                             "2.006",
                             command_code::kWriteFiscalSeries,
                             "2.015",
                             "Trebuie scrisa Seria Fiscal! ",
                             "Seria Fiscala nu poate contine mai mult de 15 caractere! "};
// With tooLongText set to nullptr, the company name and address are sent at any length.
const Identity kCompanyName{FiscalControl::DenFirma,
                            command_code::kReadCompanyName,
                            "2.005",
                            command_code::kWriteCompanyName,
                            "2.014",
                            "Trebuie scrisa Denumirea Firmei! ",
                            nullptr};
const Identity kCompanyAddress{FiscalControl::AdresaFirma,
                               command_code::kReadCompanyAddress,
                               "2.002",
                               command_code::kWriteCompanyAddress,
                               "2.011",
                               "Trebuie scrisa Adresa Firmei! ",
                               nullptr};
// Written with 5, not with the 42 that would continue the run of the other
// identity writes: 42 is the cash command.
const Identity kFiscalCode{FiscalControl::CodFisc,
                           command_code::kReadFiscalCode,
                           "2.003",
                           command_code::kWriteFiscalCode,
                           "2.012",
                           "Trebuie scris Codul Fiscal! ",
                           "Codul Fiscal nu poate contine mai mult de 15 caractere! "};

}  // namespace

// Maps a control to its form string. TVAD, and any value outside the listed cases, falls through
// to TVA[3].
std::string& CfgElemFisc::Field(FiscalControl field) {
    switch (field) {
        case FiscalControl::Seriefiscala: return form_.Seriefiscala;
        case FiscalControl::DenFirma: return form_.DenFirma;
        case FiscalControl::AdresaFirma: return form_.AdresaFirma;
        case FiscalControl::CodFisc: return form_.CodFisc;
        case FiscalControl::TVAA: return form_.TVA[0];
        case FiscalControl::TVAB: return form_.TVA[1];
        case FiscalControl::TVAC: return form_.TVA[2];
        case FiscalControl::TVAD: break;
    }
    return form_.TVA[3];
}

void CfgElemFisc::Load() {
    // The whole form, with its enable flags, goes back to the FiscalElementsForm defaults before
    // the leu state and the status narrow it.
    form_ = FiscalElementsForm{};
    // The status is the last one any part of the bridge copied out of a
    // reply; the screen itself sends nothing here.
    if (ctx_.money.LeuGreu == 1) form_.enabled.cmdLeuGreu = false;
    if (IsSet(ctx_.command, status_bit::kFiscalized)) {
        // The identity is fixed once the printer is fiscalized; the rates
        // may still change after a day-end report.
        form_.enabled.FiscalizareBut = false;
        form_.enabled.ScrieSerieF = false;
        form_.enabled.ScrieAdrF = false;
        form_.enabled.ScrieDenF = false;
        form_.enabled.ScrieCodF = false;
    }
}

void CfgElemFisc::ReadIdentity(const service_detail::IdentityElement& element) {
    // A failing read is reported under the element's read location code.
    RunHandler(ctx_, CodeAlone(element.readLocation), [&] {
        // When the command is not accepted, the field keeps whatever text it had.
        if (TrimiteComandaImp(ctx_, {}, element.readCode) != imp_result::kAccepted) return;
        Field(element.field) = WithoutLeadingBlanks(ReplyText(ctx_.command.BufRaspuns));
    });
}

void CfgElemFisc::WriteIdentity(const service_detail::IdentityElement& element) {
    RunHandler(ctx_, CodeAlone(element.writeLocation), [&] {
        // The trimmed text is what gets checked and sent; the form field itself keeps its blanks.
        const std::string text = TrimBlanks(Field(element.field));
        const char* refusal = nullptr;
        if (text.empty()) {
            refusal = element.emptyText;
        } else if (element.tooLongText != nullptr && text.size() > kCodeOrSeriesMax) {
            refusal = element.tooLongText;
        }
        // On a refusal, the message is shown, focus goes back to the element's field, and nothing
        // is sent.
        if (refusal != nullptr) {
            Show(ctx_, refusal);
            form_.focus = FocusRequest<FiscalControl>{element.field};
            return;
        }
        // ReportNotAllowed runs only after an accepted write, and it shows a message only for the
        // not-allowed status bit.
        if (TrimiteComandaImp(ctx_, text, element.writeCode) != imp_result::kAccepted) return;
        ReportNotAllowed(ctx_);
    });
}

void CfgElemFisc::CitesteSerieFClick() { ReadIdentity(kFiscalSeries); }
void CfgElemFisc::CitesteDenFClick() { ReadIdentity(kCompanyName); }
void CfgElemFisc::CitesteAdrFClick() { ReadIdentity(kCompanyAddress); }
void CfgElemFisc::CitesteCodFClick() { ReadIdentity(kFiscalCode); }
void CfgElemFisc::ScrieSerieFClick() { WriteIdentity(kFiscalSeries); }
void CfgElemFisc::ScrieDenFClick() { WriteIdentity(kCompanyName); }
void CfgElemFisc::ScrieAdrFClick() { WriteIdentity(kCompanyAddress); }
void CfgElemFisc::ScrieCodFClick() { WriteIdentity(kFiscalCode); }

void CfgElemFisc::CitesteCoteClick() {
    RunHandler(ctx_, CodeAlone("2.004"), [&] {
        if (TrimiteComandaImp(ctx_, {}, command_code::kReadVatRates) != imp_result::kAccepted) {
            return;
        }
        if (!StatusAccepted(ctx_)) return;
        const std::string& reply = ctx_.command.BufRaspuns;
        for (std::size_t k = 0; k < kVatBoxes; ++k) {
            const std::size_t at = k * kVatReplyGroup;
            // reply.at throws std::out_of_range when the reply is shorter than the 15 bytes this
            // loop reads.
            form_.TVA[k] = FormatRate(static_cast<uint8_t>(reply.at(at)),
                                      static_cast<uint8_t>(reply.at(at + 2)));
        }
    });
}

void CfgElemFisc::ScrieCoteClick() {
    RunHandler(ctx_, CodeAlone("2.013"), [&] {
        std::array<Amount, kVatBoxes> rates{};
        bool allZero = true;
        for (std::size_t k = 0; k < kVatBoxes; ++k) {
            // Each box is converted with BoxValue; a single nonzero rate is enough for the write
            // to go on.
            rates[k] = BoxValue(form_.TVA[k]);
            allZero = allZero && rates[k] == Amount{};
        }
        // When all four rates are zero, the write is refused, focus goes to the first box, and
        // nothing is sent.
        if (allZero) {
            Show(ctx_, kAllZeroText);
            form_.focus = FocusRequest<FiscalControl>{FiscalControl::TVAA};
            return;
        }

        // The printer takes new rates only on a day without receipts.
        if (TrimiteComandaImp(ctx_, {}, command_code::kReadDayCounters) ==
            imp_result::kAccepted) {
            if (!StatusAccepted(ctx_)) return;
            const std::string& reply = ctx_.command.BufRaspuns;
            // If either of the first two reply bytes is nonzero, the day has counters, and the
            // write is refused until a day-end report.
            if (static_cast<uint8_t>(reply.at(1)) > 0 || static_cast<uint8_t>(reply.at(0)) > 0) {
                Show(ctx_, kDayEndFirstText, kTitleVeltarSpaced, Icon::Information);
                return;
            }
        }
        // A failed check has shown its message; the write goes ahead.

        std::array<RateBytes, kVatBoxes> bytes{};
        // Rates are converted only after the checks, so a rate out of range throws here before
        // anything reaches the printer.
        for (std::size_t k = 0; k < kVatBoxes; ++k) bytes[k] = ToRateBytes(rates[k]);

        CommandState& state = ctx_.command;
        // The buffers are reset before the library call writes its reply and status into them.
        ResetBuffers(state);
        const int32_t result = CallLibrary(ctx_, [&] {
            return ctx_.services.kordal.ScrieCoteTVA(
                ctx_.settings.ComPort, bytes[0].whole, bytes[0].hundredths, bytes[1].whole,
                bytes[1].hundredths, bytes[2].whole, bytes[2].hundredths, bytes[3].whole,
                bytes[3].hundredths, state.BufRaspuns.data(), state.BufStare.data());
        });
        // Any result other than kOk or kNoReply shows nothing here.
        if (result == library_result::kOk) {
            ReportNotAllowed(ctx_);
        } else if (result == library_result::kNoReply) {
            Show(ctx_, kVatNoReplyText, kTitleVeltarSpaced, Icon::Error);
        }
    });
}

void CfgElemFisc::FiscalizareButClick() {
    RunHandler(ctx_, CodeAlone("2.010"), [&] {
        // Any answer other than OK leaves the printer untouched.
        if (ctx_.services.ui.messageBox(kFiscalizeQuestion, kTitleVeltarSpaced, Icon::Warning,
                                        Buttons::OkCancel) != Answer::Ok) {
            return;
        }
        if (TrimiteComandaImp(ctx_, {}, command_code::kFiscalize) != imp_result::kAccepted) return;
        if (!StatusAccepted(ctx_)) return;
        const CommandState& state = ctx_.command;
        // The three status checks are independent, so one fiscalization can show up to three
        // messages.
        if (IsSet(state, status_bit::kFiscalMemoryWriteError)) {
            Show(ctx_, "A aparut o eroare la inregistrarea in memoria fiscala !",
                 kTitleRutinaVerificare, Icon::Information);
        }
        if (!IsSet(state, status_bit::kFiscalized)) {
            Show(ctx_, "Imprimanta nu a fost fiscalizata! Chemati service-ul",
                 kTitleRutinaVerificare, Icon::Information);
        }
        if (IsSet(state, status_bit::kNotAllowedInFiscalMode)) {
            Show(ctx_, kNotAllowedText, kTitleRutinaVerificare, Icon::Information);
        }
    });
}

void CfgElemFisc::cmdLeuGreuClick() {
    RunHandler(ctx_, FailureRoute{"cmdLeuGreu ", FailureLog::CodeAndDescription}, [&] {
        DateTime today = ctx_.services.clock.now();
        // The time parts are zeroed so the comparison goes by day alone.
        today.hour = today.minute = today.second = 0;
        if (today < kLeuSwitchAllowedFrom) {
            Show(ctx_, kLeuTooEarlyText);
            return;
        }
        if (ctx_.services.ui.messageBox(kLeuQuestion, kProgramTitle, Icon::None,
                                        Buttons::YesNo) != Answer::Yes) {
            return;
        }
        int32_t printerIndex = 0;
        std::string response = kShowBoxes;
        DateTime printerTime;
        // The printer's date and time are read first; if that fails, the leu state is not read at
        // all.
        if (!CitesteDataOraImp(ctx_, printerIndex, printerTime, response)) return;
        DateTime switchTime;
        int32_t switchZNumber = -1;
        const bool read = CitesteLeuGreuImp(ctx_, printerIndex, switchTime, switchZNumber,
                                            response);
        // This runs before `read` is checked, so the money state follows whatever LeuGreu holds
        // after the read, even when the read failed.
        MoneyFollowsLeuGreu(ctx_);
        if (!read) return;
        // The unknown command bit means the printer did not know the leu read, so no switch is
        // tried.
        if (IsSet(ctx_.command, status_bit::kUnknownCommand)) {
            Show(ctx_, kNoLeuReadText, kTitleRutinaVerificare, Icon::Information);
            return;
        }
        if (ctx_.money.LeuGreu != 0) {
            Show(ctx_, kLeuAlreadyText);
            return;
        }
        // The switch time and Z number from the read are passed to the write, and the money state
        // is realigned afterwards whatever the outcome.
        const bool switched = ScrieLeuGreuImp(ctx_, printerIndex, switchTime, switchZNumber);
        MoneyFollowsLeuGreu(ctx_);
        if (switched) {
            Show(ctx_, kLeuDoneText);
            // The button is disabled only after a switch that succeeded; a failure leaves it
            // available to retry.
            form_.enabled.cmdLeuGreu = false;
        } else {
            Show(ctx_, kLeuFailedText);
        }
    });
}

void CfgElemFisc::cmdVerifLeuGreuClick() {
    RunHandler(ctx_, FailureRoute{"cmdVerifLeuGreu ", FailureLog::CodeAndDescription}, [&] {
        int32_t printerIndex = 0;
        std::string response = kShowBoxes;
        DateTime switchTime;
        int32_t switchZNumber = -1;
        const bool read = CitesteLeuGreuImp(ctx_, printerIndex, switchTime, switchZNumber,
                                            response);
        MoneyFollowsLeuGreu(ctx_);
        if (!read) return;
        if (IsSet(ctx_.command, status_bit::kUnknownCommand)) {
            Show(ctx_, kNoLeuReadCheckText, kTitleRutinaVerificare, Icon::Information);
        } else if (ctx_.money.LeuGreu != 0) {
            // The message is assembled from the switch date, the switch time and the Z number that
            // the read returned.
            Show(ctx_, kLeuSwitchedOnText + FormatShortDate(switchTime) + " " +
                           FormatLongTime(switchTime) + " si nr z: " +
                           std::to_string(switchZNumber) + "!");
        } else {
            Show(ctx_, kLeuNotSwitchedText);
        }
    });
}

void CfgElemFisc::ExitButClick() {
    RunHandler(ctx_, CodeAlone("2.009"), [&] {
        // The service menu stopped polling on the way here; without the
        // checks at the main window's activation nothing would ever start it
        // again, and requests would wait unanswered with nobody told. The
        // checks also compare rates just written with TVA.TXT.
        ctx_.VerificareLaActivare = true;
        // The main window is shown before this one is closed.
        ctx_.services.ui.showWindow(Window::Main);
        ctx_.services.ui.closeWindow(Window::FiscalElements);
    });
}

bool CfgElemFisc::TVAKeyPress(std::size_t box, char typed) {
    // A box index out of range picks the last location code. The character check itself does not
    // depend on the box, and the point is always allowed here, unlike in the cash drawer amount.
    static const char* const kLocations[kVatBoxes] = {"2.018", "2.020", "2.022", "2.024"};
    bool keep = false;
    RunHandler(ctx_, CodeAlone(kLocations[box < kVatBoxes ? box : kVatBoxes - 1]), [&] {
        keep = typed == kBackspaceChar || OneOf(typed, "1234567890.");
    });
    return keep;
}

void CfgElemFisc::TVAKeyDown(std::size_t box, int keyCode) {
    RunHandler(ctx_, kEnterKeyRoute, [&] {
        // Enter moves focus one box on: box 0 goes to TVAB, box 1 to TVAC and box 2 to TVAD.
        static constexpr FiscalControl kNext[] = {FiscalControl::TVAB, FiscalControl::TVAC,
                                                  FiscalControl::TVAD};
        // Enter in the last box stays there.
        if (keyCode != kKeyEnter || box >= std::size(kNext)) return;
        form_.focus = FocusRequest<FiscalControl>{kNext[box]};
    });
}

void CfgElemFisc::DoubleClick(FiscalControl field) {
    // The default location code is TVAD's; TVAD keeps it in the switch.
    const char* location = "2.023";
    switch (field) {
        case FiscalControl::Seriefiscala: location = "2.016"; break;
        case FiscalControl::DenFirma: location = "2.008"; break;
        case FiscalControl::AdresaFirma: location = "2.001"; break;
        case FiscalControl::CodFisc: location = "2.007"; break;
        case FiscalControl::TVAA: location = "2.017"; break;
        case FiscalControl::TVAB: location = "2.019"; break;
        case FiscalControl::TVAC: location = "2.021"; break;
        case FiscalControl::TVAD: break;
    }
    // viewerText receives the field's current text, blanks included.
    RunHandler(ctx_, CodeAlone(location), [&] { form_.viewerText = Field(field); });
}

}  // namespace veltar
