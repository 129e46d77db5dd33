/*
 * Turns the sale loaded from VANZARI.TXT (sale lines, adjustment lines and payments in
 * ctx.exchange) into the receipt the printer would be sent, then runs the receipt_totals check on
 * it and gives back the refusal text for the first fault it reports. ReceiptToSend builds the
 * receipt and SaleRefusal wraps it; SaleRefusal returning nothing means the sale may be printed.
 */
#include "exchange/sale_check.h"

#include "core/amount.h"
#include "core/failure.h"

namespace veltar {

namespace {

namespace rt = receipt_totals;

// Converts a raw Amount unit into millionths of a unit for the quantity; exact only while
// Amount::kScale divides 1,000,000.
constexpr int64_t kMillionthsPerRaw = 1'000'000 / Amount::kScale;
constexpr int64_t kRawPerHundredth = Amount::kScale / 100;

constexpr const char* kNegativeVatTotal =
    "Unul din totalizatoarele de TVA este negativ. Totalul nu se poate executa ! ";
constexpr const char* kNegativeSubtotal = "Subtotal negativ. Totalul nu se poate executa ! ";
constexpr const char* kNotPrinted =
    "Vanzarea nu a fost tiparita; corectati fisierul VANZARI.TXT.";

// The unit price as the library reads the price text: its leading digits,
// so the decimals are cut and a negative price (its text after the sign)
// reads as 0.
int64_t PriceSent(Amount price) { return price.raw < 0 ? 0 : price.raw / Amount::kScale; }

int32_t HundredthsOf(Amount percent) {
    // Rounds the magnitude to two decimals and puts the sign back afterwards, so both signs round
    // alike: 12.34% gives 1234 and -12.34% gives -1234.
    const int64_t h = percent.abs().roundTo(2).raw / kRawPerHundredth;
    return static_cast<int32_t>(percent.raw < 0 ? -h : h);
}

char LineGroup(const std::string& group) {
    // Group "E" is sent as a blank group; an empty group becomes '?'.
    if (group == "E") return ' ';
    return group.empty() ? '?' : group[0];
}

std::string LineNumber(std::size_t index) { return std::to_string(index + 1); }

}  // namespace

rt::Receipt ReceiptToSend(Context& ctx) {
    const ExchangeState& ex = ctx.exchange;
    rt::Receipt receipt;
    // The largest quantity one printed line may carry; zero or less turns splitting off.
    const int64_t portion = Amount::fromInt(ex.CantitateMaxima).raw;
    for (std::size_t i = 0; i < ex.LiniiVanzare.size(); ++i) {
        const SaleEntry& entry = ex.LiniiVanzare[i];
        const Amount quantity = ReadLeadingNumber(entry.quantity);
        const Amount percent = ReadLeadingNumber(entry.percent);
        int64_t remaining = quantity.abs().raw;
        bool first = true;
        while (remaining > 0) {
            // A quantity above the portion is split. With CantitateMaxima 100 and quantity 250,
            // three lines go out (100, 100, 50), and only the first carries the percent. A zero
            // quantity produces no line at all.
            const int64_t part = portion > 0 && remaining > portion ? portion : remaining;
            rt::Line line;
            line.quantityMillionths = part * kMillionthsPerRaw;
            line.unitPrice = PriceSent(ReadLeadingNumber(entry.price));
            line.percentHundredths = first ? HundredthsOf(percent) : 0;
            // The quantity's sign goes into this flag; the millionths are always the magnitude.
            line.negative = quantity.raw < 0;
            line.group = LineGroup(entry.group);
            line.source = i;
            receipt.lines.push_back(line);
            remaining -= part;
            first = false;
        }
    }
    for (const AdjustmentEntry& entry : ex.LiniiMajRed) {
        const Amount value = ReadLeadingNumber(entry.value);
        rt::Adjustment a;
        a.percentage = entry.kind == ",";
        if (a.percentage) {
            a.value = HundredthsOf(value);
        } else {
            // A fixed adjustment is multiplied by Multiplu and rounded on its magnitude; the sign
            // is applied afterwards.
            const int64_t units = (value.abs() * ctx.settings.Multiplu).roundToInteger();
            a.value = value.raw < 0 ? -units : units;
        }
        a.group = entry.group.empty() ? ' ' : entry.group[0];
        receipt.adjustments.push_back(a);
    }
    for (const PaymentEntry& entry : ex.LiniiPlata) {
        rt::Payment p;
        // A payment with no mode counts as 'C'.
        p.mode = entry.mode.empty() ? 'C' : entry.mode[0];
        p.amount = ReadLeadingNumber(entry.amount).roundToInteger();
        receipt.payments.push_back(p);
    }
    return receipt;
}

std::optional<std::string> SaleRefusal(Context& ctx) {
    rt::Receipt receipt;
    try {
        receipt = ReceiptToSend(ctx);
    } catch (const RuntimeError&) {
        // A number beyond an Amount: the loading has refused such files
        // already, so this is only the last guard.
        return std::string("Fisierul VANZARI.TXT contine o valoare prea mare pentru imprimanta. ") +
               kNotPrinted;
    }
    const rt::Verdict v = rt::Check(receipt);
    // Turned into a name once here, for whichever message below needs it.
    const std::string group = rt::GroupName(v.group);
    switch (v.fault) {
        case rt::Fault::None: return std::nullopt;
        case rt::Fault::NegativeGroup:
            return kNegativeVatTotal + std::string("(grupa ") + group + "). " + kNotPrinted;
        case rt::Fault::NegativeSubtotal: return kNegativeSubtotal + std::string(kNotPrinted);
        case rt::Fault::EmptyGroupDiscount:
            // The index is zero-based, so LineNumber adds one for the operator.
            return "Reducere pe grupa " + group + ", in care nu s-a vandut nimic (linia de reducere " +
                   LineNumber(v.index) + "). " + kNotPrinted;
        case rt::Fault::PercentOutOfRange:
            return "Adaos sau reducere de peste 100% din subtotal (linia de reducere " +
                   LineNumber(v.index) + "). " + kNotPrinted;
        case rt::Fault::UnknownGroup:
            return "Grupa de TVA necunoscuta la linia de vanzare " + LineNumber(v.index) + ". " +
                   kNotPrinted;
        case rt::Fault::LineTooLarge:
            return "Valoarea liniei de vanzare " + LineNumber(v.index) +
                   " este prea mare pentru imprimanta. " + kNotPrinted;
        case rt::Fault::TotalTooLarge:
            return std::string("Totalul bonului este prea mare pentru imprimanta. ") + kNotPrinted;
        case rt::Fault::PaymentTooLarge:
            return "Plata " + LineNumber(v.index) + " este prea mare pentru imprimanta. " +
                   kNotPrinted;
    }
    // An enumerator the switch does not list produces no refusal.
    return std::nullopt;
}

}  // namespace veltar
