// The receipt as the printer will total it, worked out before a receipt is
// opened: a sale whose total the printer would refuse is refused while
// nothing is printed yet, instead of leaving a receipt open that only a
// power cycle of the printer can cancel.
//
// Pure integer arithmetic in the printer's own units, with no dependency on
// the rest of the bridge: the bridge and the clients both link this one piece
// (target veltar_receipt_totals), so a sale the client accepts is a sale the
// bridge accepts. The amounts here are the ones the printer receives: whole
// price units, quantities in millionths, percentages in hundredths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veltar::receipt_totals {

// The printer's VAT groups: A to D, and the exempt group (a blank, "E" in
// the files).
inline constexpr std::size_t kGroups = 5;
// The printer's registers hold ten digits; its amount fields four bytes.
inline constexpr int64_t kRegisterLimit = 9'999'999'999LL;
inline constexpr int64_t kFieldLimit = int64_t{1} << 32;
// An amount markup or discount: the printer reads only values below 2^31.
inline constexpr int64_t kAdjustmentLimit = int64_t{1} << 31;

// One sale command as the printer gets it (a line longer than the largest
// quantity is several commands).
struct Line {
    int64_t quantityMillionths = 0;  // > 0
    int64_t unitPrice = 0;           // whole price units, >= 0
    int32_t percentHundredths = 0;   // the line's own markup (+) or discount (-)
    bool negative = false;           // a correcting line
    char group = 'A';                // 'A'..'D', or ' ' for the exempt group
    std::size_t source = 0;          // index of the caller's line, for messages
};

// A markup (+) or discount (-) on the receipt's subtotal, booked in a group.
struct Adjustment {
    bool percentage = true;
    int64_t value = 0;  // hundredths of a percent, or whole price units
    char group = 'A';
};

struct Payment {
    char mode = 'C';
    int64_t amount = 0;  // whole price units
};

struct Receipt {
    std::vector<Line> lines;
    std::vector<Adjustment> adjustments;
    std::vector<Payment> payments;
};

enum class Fault {
    None,
    UnknownGroup,          // a line's VAT group the printer does not know
    LineTooLarge,          // a line's value passes the printer's register
    PercentOutOfRange,     // a receipt markup or discount beyond 100 %
    EmptyGroupDiscount,    // a discount in a group with no sale
    NegativeGroup,         // a VAT group's total below 0
    NegativeSubtotal,      // the receipt's subtotal below 0
    TotalTooLarge,         // the subtotal passes the printer's register
    PaymentTooLarge,       // a payment the printer's amount field cannot hold
};

struct Verdict {
    Fault fault = Fault::None;
    // Where: the line (Line::source), adjustment or payment index; the group.
    std::size_t index = 0;
    char group = 'A';
    std::array<int64_t, kGroups> groupTotals{};
    int64_t subtotal = 0;
    bool ok() const { return fault == Fault::None; }
};

// The printer's rounding: the nearest unit, halves away from zero.
int64_t DivRound(int64_t a, int64_t b);

// The group's index (0..4), or -1 for a letter the printer does not know.
int GroupIndex(char group);
// The group as the files and the callers name it: "A".."D", "E" for blank.
std::string GroupName(char group);

// Totals the receipt as the printer does, line by line then adjustment by
// adjustment, and says whether the printer would take it to its end.
Verdict Check(const Receipt& receipt);

// The reason in English, for callers and logs ("group A has no sale to discount").
std::string Describe(const Verdict& verdict);

// Cash put into or taken out of the drawer. The amount comes with the files'
// four decimals (ten-thousandths of a leu); `leuFactor` is what the bridge
// multiplies it by for the printer: 10000 for a printer counting in new lei,
// 1 for one counting whole old lei. The printer reads the product as a whole
// number in its four-byte amount field, so a fraction would be cut off
// without a word and a larger amount wrapped.
enum class CashFault { None, Fraction, TooLarge };
inline constexpr int64_t kLargestCashAmount = kFieldLimit - 1;  // in the printer's unit
CashFault CheckCash(int64_t tenThousandths, int64_t leuFactor);

}  // namespace veltar::receipt_totals
