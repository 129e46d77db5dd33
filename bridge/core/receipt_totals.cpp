/*
 * Checks a receipt's amounts before they reach the printer, using integer rounding half away from
 * zero. Check walks the lines, then the adjustments, then the subtotal and each VAT group, then
 * the payments. It keeps running totals per group in the Verdict and stops at the first fault,
 * recording the fault, the index of the offending entry and its group. Describe turns a Verdict
 * into an English reason. CheckCash tests a cash amount in ten-thousandths against a leu factor.
 */
#include "receipt_totals.h"

namespace veltar::receipt_totals {

// Works on magnitudes so halves round away from zero: DivRound(7, 2) = 4, DivRound(-7, 2) = -4,
// DivRound(5, 4) = 1; b must not be 0.
int64_t DivRound(int64_t a, int64_t b) {
    const bool negative = (a < 0) != (b < 0);
    const int64_t ua = a < 0 ? -a : a;
    const int64_t ub = b < 0 ? -b : b;
    const int64_t q = (ua + ub / 2) / ub;
    return negative ? -q : q;
}

// A blank and 'E' share slot 4; any other character gives -1.
int GroupIndex(char group) {
    switch (group) {
        case 'A': return 0;
        case 'B': return 1;
        case 'C': return 2;
        case 'D': return 3;
        case ' ':
        case 'E': return 4;
        default: return -1;
    }
}

std::string GroupName(char group) {
    return group == ' ' ? std::string("E") : std::string(1, group);
}

namespace {

// The Verdict keeps the totals gathered so far, so Describe can report them.
Verdict Refuse(Verdict v, Fault fault, std::size_t index, char group = 'A') {
    v.fault = fault;
    v.index = index;
    v.group = group;
    return v;
}

}  // namespace

Verdict Check(const Receipt& receipt) {
    Verdict v;
    std::array<bool, kGroups> sold{};
    int64_t total = 0;
    for (const Line& line : receipt.lines) {
        // On a sale line 'E' is refused as unknown while a blank maps to slot 4; adjustments
        // accept either through GroupIndex.
        const int g = line.group == 'E' ? -1 : GroupIndex(line.group);
        if (g < 0) return Refuse(v, Fault::UnknownGroup, line.source, line.group);
        // A quantity times a price beyond the register cannot be formed.
        if (line.unitPrice != 0 &&
            line.quantityMillionths > (kRegisterLimit * 1'000'000 + 500'000) / line.unitPrice) {
            return Refuse(v, Fault::LineTooLarge, line.source, line.group);
        }
        // Example: quantity 1 500 000 millionths at price 199 gives 298.5, rounded to 299; a
        // percentage of -1000 hundredths then adds DivRound(-299000, 10000) = -30, for 269.
        int64_t value = DivRound(line.quantityMillionths * line.unitPrice, 1'000'000);
        value += DivRound(value * line.percentHundredths, 10000);
        if (line.negative) value = -value;
        // A negative line is held only against the register limit here; a subtotal that falls
        // below 0 is caught after all adjustments.
        if (value > kRegisterLimit || value < -kRegisterLimit || total + value > kRegisterLimit) {
            return Refuse(v, Fault::LineTooLarge, line.source, line.group);
        }
        total += value;
        v.groupTotals[static_cast<std::size_t>(g)] += value;
        // Only positive lines mark a group as sold, so a group with only negative lines still
        // counts as empty for a discount.
        if (!line.negative) sold[static_cast<std::size_t>(g)] = true;
    }
    for (std::size_t k = 0; k < receipt.adjustments.size(); ++k) {
        const Adjustment& a = receipt.adjustments[k];
        const int g = GroupIndex(a.group);
        // An adjustment naming an unknown group is reported as EmptyGroupDiscount.
        if (g < 0) return Refuse(v, Fault::EmptyGroupDiscount, k, a.group);
        if (a.value == 0) continue;  // never sent
        // A percentage is in hundredths of a percent: 10000 is 100 %.
        if (a.percentage && (a.value > 10000 || a.value < -10000)) {
            return Refuse(v, Fault::PercentOutOfRange, k, a.group);
        }
        if (!a.percentage && (a.value >= kAdjustmentLimit || a.value <= -kAdjustmentLimit)) {
            return Refuse(v, Fault::TotalTooLarge, k, a.group);
        }
        // Only a discount needs an earlier sale in its group; a surcharge may go to any known
        // group.
        if (a.value < 0 && !sold[static_cast<std::size_t>(g)]) {
            return Refuse(v, Fault::EmptyGroupDiscount, k, a.group);
        }
        // A percentage applies to the subtotal as it stands, earlier
        // adjustments included, and is booked in the named group.
        const int64_t value = a.percentage ? DivRound(total * a.value, 10000) : a.value;
        total += value;
        v.groupTotals[static_cast<std::size_t>(g)] += value;
        if (total > kRegisterLimit) return Refuse(v, Fault::TotalTooLarge, k, a.group);
    }
    v.subtotal = total;
    // The printer judges the subtotal first, then each group in turn.
    if (total < 0) return Refuse(v, Fault::NegativeSubtotal, 0);
    for (std::size_t g = 0; g < kGroups; ++g) {
        if (v.groupTotals[g] < 0) {
            // Slots map back to letters, with slot 4 as a blank, which GroupName shows as "E".
            static constexpr char kLetters[kGroups] = {'A', 'B', 'C', 'D', ' '};
            return Refuse(v, Fault::NegativeGroup, 0, kLetters[g]);
        }
    }
    for (std::size_t k = 0; k < receipt.payments.size(); ++k) {
        const int64_t amount = receipt.payments[k].amount;
        // Each payment must be from 0 up to, but not including, kFieldLimit; the index names the
        // payment.
        if (amount < 0 || amount >= kFieldLimit) return Refuse(v, Fault::PaymentTooLarge, k);
    }
    return v;
}

std::string Describe(const Verdict& v) {
    const std::string group = GroupName(v.group);
    switch (v.fault) {
        case Fault::None: return "";
        case Fault::UnknownGroup: return "the printer has no VAT group \"" + std::string(1, v.group) + "\"";
        case Fault::LineTooLarge: return "the line's value is beyond what the printer can hold";
        case Fault::PercentOutOfRange: return "a percentage beyond 100 % of the subtotal";
        case Fault::EmptyGroupDiscount: return "group " + group + " has no sale to discount";
        case Fault::NegativeGroup:
            // Check sets the group of a NegativeGroup fault from kLetters, so GroupIndex here
            // gives a valid slot.
            return "group " + group + " would total " + std::to_string(v.groupTotals[static_cast<std::size_t>(GroupIndex(v.group))]) +
                   ", below 0";
        case Fault::NegativeSubtotal:
            return "the subtotal would be " + std::to_string(v.subtotal) + ", below 0";
        case Fault::TotalTooLarge: return "the receipt's total is beyond what the printer can hold";
        case Fault::PaymentTooLarge: return "the payment is beyond what the printer takes";
    }
    return "refused";
}

// A factor of 0 or below is reported as TooLarge. The product is formed in 128 bits: 12 345 with
// factor 100 gives 1 234 500, not a multiple of 10000, so Fraction; with factor 10000 it gives 12
// 345 units.
CashFault CheckCash(int64_t tenThousandths, int64_t leuFactor) {
    if (leuFactor <= 0) return CashFault::TooLarge;
    const __int128 product = static_cast<__int128>(tenThousandths) * leuFactor;
    if (product % 10000 != 0) return CashFault::Fraction;
    const __int128 units = product / 10000;
    if (units > kLargestCashAmount || units < -kLargestCashAmount) return CashFault::TooLarge;
    return CashFault::None;
}

}  // namespace veltar::receipt_totals
