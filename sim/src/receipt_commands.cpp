// Fiscal and non-fiscal receipts, text lines and the customer display.
#include "engine.h"

namespace fpsim {

// The fifth field is the open receipt's number, or the last one opened when
// none is open: after the reply to an open command was lost, it is the only
// way to learn which number the receipt got.
Outcome Printer::Impl::transactionState() {
  Outcome o;
  int digit = 0;
  std::size_t lines = 0;
  std::int64_t total = 0;
  std::int64_t paid = 0;
  std::uint32_t number = st.lastReceiptNumber;
  if (st.openReceipt) {
    const Receipt& r = *st.openReceipt;
    // The first field is 0 when no receipt is open, 1 while the receipt is still owed, and 2 once
    // it is fully paid.
    digit = r.fullyPaid() ? 2 : 1;
    lines = r.lines.size();
    total = r.total();
    paid = r.paid();
    number = r.number;
  }
  // Example: an open receipt numbered 7 with 3 lines, total 1500 and 1000 paid gives
  // "1,3,1500,1000,7,".
  o.text(std::to_string(digit) + "," + std::to_string(lines) + "," + std::to_string(total) +
         "," + std::to_string(paid) + "," + std::to_string(number) + ",");
  return o;
}

Outcome Printer::Impl::openFiscalReceipt(const Bytes& p) {
  Outcome o;
  // The parameters are either absent or exactly two bytes; their content is not used.
  if (!p.empty() && p.size() != 2) {
    o.set(bit::kInvalidArguments);
    return o;
  }
  if (refuseFiscalReceiptCommand(o)) return o;
  // Refused while a fiscal or non-fiscal receipt is open, after the day has run 24 hours, when
  // fiscal memory is full, or under the invalid-VAT or lost-date conditions.
  if (st.openReceipt || st.nonFiscalOpen || day24HoursPassed() || fiscalMemoryFull() ||
      condition(Condition::InvalidVatRates) || condition(Condition::DateTimeLost)) {
    refuseNoReceipt(o);
    return o;
  }
  if (printBlocked()) return o;
  Receipt r;
  // The counter advances only after every refusal check, so a refused open never uses up a number.
  r.number = ++st.lastReceiptNumber;
  r.opened = now();
  st.openReceipt = r;
  print(text::centered(st.identity.companyName, kLineWidth));
  print(text::centered(st.identity.companyAddress, kLineWidth));
  print(text::centered("COD FISCAL " + st.identity.fiscalCode, kLineWidth));
  printPair("BON FISCAL", "NR. " + std::to_string(r.number));
  o.text(std::to_string(r.number));
  o.changed = true;
  return o;
}

// Sale line: name TAB kind TAB qty(2) fraction(3) TAB sign price(4)
//            [, [r] whole hundredths] [v value(4) TAB display-text]
Outcome Printer::Impl::saleLine(const Bytes& p) {
  Outcome o;
  SaleLine line;
  std::size_t at = 0;
  while (at < p.size() && p[at] != kTab) ++at;
  // The fixed part after the name is 14 bytes: TAB, group, TAB, 2 + 3 quantity bytes, TAB, sign,
  // and 4 price bytes. An empty or over-wide name is refused.
  if (at == 0 || at > kLineWidth || p.size() < at + 14) {
    o.set(bit::kInvalidArguments);
    return o;
  }
  line.name.assign(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(at));
  line.group = static_cast<char>(p[at + 1]);
  if (groupIndex(line.group) < 0 || p[at + 2] != kTab || p[at + 8] != kTab) {
    o.set(bit::kInvalidArguments);
    return o;
  }
  const std::uint32_t whole = readBigEndian(p, at + 3, 2);
  const std::uint32_t fraction = readBigEndian(p, at + 5, 3);
  const std::uint8_t sign = p[at + 9];
  line.unitPrice = readBigEndian(p, at + 10, 4);
  // The quantity is kept in millionths: whole 2 with fraction 500000 gives 2500000.
  line.quantityMillionths = static_cast<std::int64_t>(whole) * 1'000'000 + fraction;
  // A three-byte fraction can reach 16777215, so values past 999999 are refused, and so is a zero
  // quantity.
  if (fraction > 999'999 || (sign != '+' && sign != '-') || line.quantityMillionths == 0) {
    o.set(bit::kInvalidArguments);
    return o;
  }
  line.negative = sign == '-';
  std::size_t i = at + 14;
  if (i < p.size() && p[i] == ',') {
    bool discount = false;
    ++i;
    if (i < p.size() && p[i] == 'r') {
      discount = true;
      ++i;
    }
    // Each percentage byte is a binary value from 0 to 99, so the largest percentage is 99.99.
    if (i + 2 > p.size() || p[i] > 99 || p[i + 1] > 99) {
      o.set(bit::kInvalidArguments);
      return o;
    }
    // A discount ("r") stores a negative percentage: bytes 10 and 50 give -1050.
    line.percentHundredths = (p[i] * 100 + p[i + 1]) * (discount ? -1 : 1);
    i += 2;
  }
  std::optional<std::int64_t> givenValue;
  std::string display;
  if (i < p.size() && p[i] == 'v') {
    // The form is "v", four value bytes, TAB, then 1 to 20 bytes of display text that run to the
    // end of the parameters.
    if (i + 6 > p.size() || p[i + 5] != kTab || p.size() - (i + 6) < 1 ||
        p.size() - (i + 6) > 20) {
      o.set(bit::kInvalidArguments);
      return o;
    }
    givenValue = readBigEndian(p, i + 1, 4);
    display.assign(p.begin() + static_cast<std::ptrdiff_t>(i + 6), p.end());
    i = p.size();
  }
  if (i != p.size()) {
    o.set(bit::kInvalidArguments);
    return o;
  }
  // Sale lines are refused once the receipt has been totalled by totalPayment or
  // closeFiscalReceipt.
  if (!st.openReceipt || st.openReceipt->totalled) {
    refuseNoReceipt(o);
    return o;
  }
  if (refuseFiscalReceiptCommand(o) || printBlocked()) return o;
  // The largest quantity times the largest price does not fit 64 bits: a line
  // whose value would pass the register limit is refused before it is multiplied.
  if (!givenValue && line.unitPrice != 0 &&
      line.quantityMillionths > (kMaxAmount * 1'000'000 + 500'000) / line.unitPrice) {
    o.set(bit::kAmountOverflow);
    return o;
  }
  // Example: quantity 3000000 at unit price 200 gives 600; a markup of 1000 hundredths then adds
  // 60, for 660.
  std::int64_t value =
      givenValue ? *givenValue : divRound(line.quantityMillionths * line.unitPrice, 1'000'000);
  // The percentage applies to the unsigned value, and a negative line then negates the value and
  // the markup together.
  std::int64_t markup = divRound(value * line.percentHundredths, 10000);
  value += markup;
  if (line.negative) value = -value;
  line.value = value;
  Receipt& r = *st.openReceipt;
  // The signed line value is bounded both ways, but only the upper bound is checked on the
  // receipt's running total.
  if (value > kMaxAmount || value < -kMaxAmount || r.total() + value > kMaxAmount) {
    o.set(bit::kAmountOverflow);
    return o;
  }
  r.lines.push_back(line);
  print(line.name);
  printPair("  " + text::formatQuantity(line.quantityMillionths) + " x " +
                std::to_string(line.unitPrice),
            std::to_string(value - (line.negative ? -markup : markup)) + " " + line.group);
  if (line.percentHundredths != 0) {
    printPair(std::string(line.percentHundredths > 0 ? "  ADAOS " : "  REDUCERE ") +
                  text::formatRate(std::abs(line.percentHundredths) / 100,
                                   std::abs(line.percentHundredths) % 100) + "%",
              std::to_string(line.negative ? -markup : markup) + " " + line.group);
  }
  // The customer display shows the given text, or else the first 20 bytes of the name, above the
  // line's final value.
  st.display[0] = display.empty() ? line.name.substr(0, 20) : display;
  st.display[1] = std::to_string(value);
  o.changed = true;
  return o;
}

Outcome Printer::Impl::subtotal(const Bytes& p) {
  Outcome o;
  if (p.size() != 2) {
    o.set(bit::kInvalidArguments);
    return o;
  }
  if (!st.openReceipt) {
    refuseNoReceipt(o);
    return o;
  }
  const std::int64_t total = st.openReceipt->total();
  // Printing and the display are each chosen by their own byte; the total is returned even when
  // printing is blocked.
  if (p[0] != 0 && !printBlocked()) printPair("SUBTOTAL", std::to_string(total));
  if (p[1] != 0) st.display = {"SUBTOTAL", std::to_string(total)};
  o.text(std::to_string(total));
  return o;
}

// Total and payment: text(0..20) TAB mode amount(4).
Outcome Printer::Impl::totalPayment(const Bytes& p) {
  Outcome o;
  // Up to 20 bytes of text precede the TAB, and the last 5 bytes are the mode and a four-byte
  // amount.
  if (p.size() < 6 || p.size() > 26 || p[p.size() - 6] != kTab ||
      !isPaymentMode(p[p.size() - 5])) {
    o.set(bit::kInvalidArguments);
    return o;
  }
  const char mode = static_cast<char>(p[p.size() - 5]);
  const std::int64_t amount = readBigEndian(p, p.size() - 4, 4);
  // A fully paid receipt takes no more payments and is answered as if no receipt were open.
  if (!st.openReceipt || st.openReceipt->fullyPaid()) {
    refuseNoReceipt(o);
    return o;
  }
  if (refuseFiscalReceiptCommand(o) || printBlocked()) return o;
  Receipt& r = *st.openReceipt;
  const std::int64_t total = r.total();
  // A negative receipt or a negative VAT register cannot be totalled; the
  // receipt stays open so that it can be corrected.
  if (total < 0) {
    // "E" and "I" are text replies rather than status bits, and both leave the receipt untotalled.
    o.text("E");
    return o;
  }
  if (condition(Condition::TotalRefused)) {
    o.text("I");
    return o;
  }
  for (int g = 0; g < kGroupCount; ++g) {
    if (groupTotal(r, g) < 0) {
      o.text("I");
      return o;
    }
  }
  // TOTAL is printed once; later partial payments skip it.
  if (!r.totalled) {
    printPair("TOTAL", std::to_string(total));
    r.totalled = true;
  }
  // A zero amount records no payment but still reports the amount owed or the change.
  if (amount > 0) {
    r.payments.push_back({mode, amount});
    printPair(paymentName(mode), std::to_string(amount));
  }
  o.changed = true;
  // Example: with a total of 1000, paying 600 gives "D,400"; a further 500 gives "R,100" and a
  // REST line of 100.
  if (r.paid() >= total) {
    const std::int64_t change = r.paid() - total;
    if (change > 0) printPair("REST", std::to_string(change));
    o.text("R," + std::to_string(change));
  } else {
    o.text("D," + std::to_string(total - r.paid()));
  }
  return o;
}

// Adds the values of the receipt's lines and adjustments whose group maps to index g.
std::int64_t Printer::Impl::groupTotal(const Receipt& r, int g) {
  std::int64_t sum = 0;
  for (const auto& l : r.lines) {
    if (groupIndex(l.group) == g) sum += l.value;
  }
  for (const auto& a : r.adjustments) {
    if (groupIndex(a.group) == g) sum += a.value;
  }
  return sum;
}

Outcome Printer::Impl::closeFiscalReceipt() {
  Outcome o;
  // With nothing open, the close is answered as a success, with no status bit set.
  if (!st.openReceipt) return o;  // nothing open: already closed
  if (st.powerFailedInReceipt) {
    // The first close after a power failure only reports it; the receipt stays
    // open so that the caller can check how far it got before closing it.
    st.powerFailedInReceipt = false;
    o.set(bit::kPowerFailedInReceipt);
    return o;
  }
  if (refuseFiscalReceiptCommand(o) || printBlocked()) return o;
  Receipt& r = *st.openReceipt;
  const std::int64_t total = r.total();
  if (total < 0) {
    o.set(bit::kCommandFailed);
    return o;
  }
  if (!r.fullyPaid()) {
    // Closing an unpaid receipt settles the rest in cash, as the cashier would.
    if (!r.totalled) printPair("TOTAL", std::to_string(total));
    r.totalled = true;
    const std::int64_t rest = total - r.paid();
    if (rest > 0) {
      // Mode 'C' is the mode that bookOpenReceipt counts as cash going into the drawer.
      r.payments.push_back({'C', rest});
      printPair(paymentName('C'), std::to_string(rest));
    }
  }
  bookOpenReceipt();
  o.changed = true;
  return o;
}

// The caller must have an open receipt, because it is dereferenced without a check.
void Printer::Impl::bookOpenReceipt() {
  const Receipt& r = *st.openReceipt;
  const std::int64_t total = r.total();
  ClosedReceipt c;
  static_cast<Receipt&>(c) = r;
  c.closed = now();
  // Example: a total of 900 paid with 1000 in cash gives change 100, and 1000 - 100 = 900 is added
  // to the drawer.
  c.change = r.paid() - total;
  std::int64_t cash = -c.change;
  for (const auto& pay : r.payments) {
    if (pay.mode == 'C') cash += pay.amount;
  }
  st.drawer.inDrawer += cash;
  for (int g = 0; g < kGroupCount; ++g) {
    const std::int64_t gt = groupTotal(r, g);
    st.dayGroupTotals[static_cast<std::size_t>(g)] += gt;
    // Only the first four groups carry a VAT rate; the other groups add to the day totals without
    // VAT.
    if (g < 4) st.dayVat += vatOf(gt, st.vatRates[static_cast<std::size_t>(g)]);
  }
  ++st.dayReceipts;
  // Set only once per day, from the opening time of the first receipt booked.
  if (!st.dayFirstReceipt) st.dayFirstReceipt = r.opened;
  printDateLine(c.closed);
  printPair("BON FISCAL NR. " + std::to_string(r.number), "POS " + std::to_string(st.posNumber));
  print(text::centered("SERIE " + st.identity.fiscalSeries, kLineWidth));
  print(text::centered("BON FISCAL", kLineWidth));
  print("");
  // The receipt is copied into c before the open receipt is reset, because r refers into
  // st.openReceipt.
  closed.push_back(c);
  appendReceiptRecord(c);
  st.openReceipt.reset();
}

void Printer::Impl::appendReceiptRecord(const ClosedReceipt& c) {
  const std::string path = receiptsFile();
  // An empty path turns the receipts log off.
  if (path.empty()) return;
  std::ofstream f(path, std::ios::app | std::ios::binary);
  f << text::receiptRecord(c);
}

Outcome Printer::Impl::displayText(const Bytes& p) {
  Outcome o;
  // 01h, the display line (01h or 02h), the text; a bare text goes to the first line.
  std::size_t line = 0;
  std::size_t from = 0;
  // With the 01h prefix, line byte 1 or 2 selects display row 0 or 1.
  if (p.size() >= 2 && p[0] == 0x01) {
    if (p[1] != 0x01 && p[1] != 0x02) {
      o.set(bit::kInvalidArguments);
      return o;
    }
    line = p[1] - 1u;
    from = 2;
  }
  // The width is checked on the text alone, after any prefix.
  if (p.size() - from > kLineWidth) {
    o.set(bit::kInvalidArguments);
    return o;
  }
  // With no display attached, the command succeeds and changes nothing.
  if (condition(Condition::DisplayMissing)) return o;
  st.display[line].assign(p.begin() + static_cast<std::ptrdiff_t>(from), p.end());
  return o;
}

Outcome Printer::Impl::openNonFiscal() {
  Outcome o;
  if (st.openReceipt || st.nonFiscalOpen) {
    refuseNoReceipt(o);
    return o;
  }
  if (printBlocked()) return o;
  st.nonFiscalOpen = true;
  print(text::centered("BON NEFISCAL", kLineWidth));
  return o;
}

Outcome Printer::Impl::printText(const Bytes& p) {
  Outcome o;
  if (p.size() > kLineWidth) {
    o.set(bit::kInvalidArguments);
    return o;
  }
  if (printBlocked()) return o;
  print(std::string(p.begin(), p.end()));
  return o;
}

Outcome Printer::Impl::closeNonFiscal() {
  Outcome o;
  // Closing with none open is a mode error, unlike the silent success of closeFiscalReceipt.
  if (!st.nonFiscalOpen) {
    o.set(bit::kNotAllowedInMode);
    return o;
  }
  if (printBlocked()) return o;
  printDateLine(now());
  print(text::centered("BON NEFISCAL", kLineWidth));
  print("");
  st.nonFiscalOpen = false;
  return o;
}

// Markup or discount on the receipt: "," ["r"] group whole hundredths, or
// ":" (markup) / ";" (discount) group amount(8).
Outcome Printer::Impl::markupDiscount(const Bytes& p) {
  Outcome o;
  Adjustment a;
  std::size_t i = 0;
  bool negative = false;
  if (p.empty()) {
    o.set(bit::kInvalidArguments);
    return o;
  }
  if (p[0] == ',') {
    a.percentage = true;
    i = 1;
    if (i < p.size() && p[i] == 'r') {
      negative = true;
      ++i;
    }
    // The percentage is a whole part from 0 to 100 and hundredths from 0 to 99, capped at exactly
    // 100.00; the group byte sits at i.
    if (p.size() != i + 3 || p[i + 1] > 100 || p[i + 2] > 99 ||
        (p[i + 1] == 100 && p[i + 2] != 0)) {
      o.set(bit::kInvalidArguments);
      return o;
    }
    // Example: bytes 12 and 50 give 1250 hundredths.
    a.amountOrHundredths = p[i + 1] * 100 + p[i + 2];
  } else if (p[0] == ':' || p[0] == ';') {
    negative = p[0] == ';';
    i = 1;
    // The fixed form is the sign byte, the group byte and an eight-byte amount.
    if (p.size() != 10) {
      o.set(bit::kInvalidArguments);
      return o;
    }
    const std::uint64_t amount = readBigEndian64(p, 2);
    if (amount > static_cast<std::uint64_t>(kMaxAmount)) {
      o.set(bit::kAmountOverflow);
      return o;
    }
    a.amountOrHundredths = static_cast<std::int64_t>(amount);
  } else {
    o.set(bit::kInvalidArguments);
    return o;
  }
  // The exempt group may be named "E" as well as by a blank.
  a.group = p[i] == 'E' ? ' ' : static_cast<char>(p[i]);
  if (groupIndex(a.group) < 0) {
    o.set(bit::kInvalidArguments);
    return o;
  }
  if (negative) a.amountOrHundredths = -a.amountOrHundredths;
  if (!st.openReceipt || st.openReceipt->totalled) {
    refuseNoReceipt(o);
    return o;
  }
  if (refuseFiscalReceiptCommand(o) || printBlocked()) return o;
  Receipt& r = *st.openReceipt;
  // A percentage applies to the receipt's subtotal and is booked in the named group.
  a.value = a.percentage ? divRound(r.total() * a.amountOrHundredths, 10000) : a.amountOrHundredths;
  r.adjustments.push_back(a);
  // The label follows the sign of the computed value, so a zero value prints as ADAOS.
  std::string label = a.value >= 0 ? "ADAOS" : "REDUCERE";
  if (a.percentage) {
    const auto h = std::abs(a.amountOrHundredths);
    label += " " + text::formatRate(static_cast<int>(h / 100), static_cast<int>(h % 100)) + "%";
  }
  printPair(label, std::to_string(a.value) + " " + a.group);
  o.changed = true;
  return o;
}

}  // namespace fpsim
