/*
 * Saves and restores the simulated printer's PrinterState as a line-oriented text file. The file
 * holds a header line with kMagic and kVersion, then one keyword line per field and one "z" line
 * per fiscal-memory record. An open receipt adds a "receipt" line followed by its "line", "adjust"
 * and "pay" lines, and a closing "end" line ends the file. Text fields go through hex so that
 * blanks and code page 1250 bytes survive the whitespace-split parsing. saveState writes to path
 * plus ".tmp" and renames it over path; loadState starts from freshState and overrides each field
 * it reads, failing on a bad header, an unknown key, an unparsable line or a missing "end".
 */
#include "persistence.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fpsim {
namespace {

constexpr const char* kMagic = "fpsim-state";
// loadState refuses any file whose header version differs from this, so a change to the layout
// needs a new value here.
constexpr int kVersion = 1;

// Texts are code page 1250 bytes that may hold blanks: stored as hex ("-" when empty).
std::string hex(const std::string& s) {
  // The "-" marker keeps an empty text a single token; an empty string would make the >> reads in
  // loadState shift every later field. Example: "AB" becomes "4142", high nibble digit first.
  if (s.empty()) return "-";
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 0x0F];
  }
  return out;
}

std::string unhex(const std::string& h) {
  if (h == "-") return {};
  // An odd length means a cut byte; each pair of digits is then parsed in base 16, so "4a" gives
  // byte 74.
  if (h.size() % 2 != 0) throw std::runtime_error("bad text field");
  std::string out;
  for (std::size_t i = 0; i < h.size(); i += 2) {
    out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::int64_t epoch(const DateTime& t) { return toEpochSeconds(t); }

}  // namespace

// This is also the starting point of loadState, so any key absent from a file keeps the value set
// here.
PrinterState freshState() {
  PrinterState s;
  s.fiscalized = true;
  s.identity = {"SC DEMO MAGAZIN SRL", "STR. EXEMPLU NR. 1, BUCURESTI", "RO1234567", "AB12345678"};
  s.vatRates = {{{21, 0}, {11, 0}, {0, 0}, {0, 0}}};
  s.vatRateChanges = 1;
  s.posNumber = 1;
  return s;
}

void saveState(const PrinterState& s, const std::string& path) {
  std::ostringstream o;
  // The header must be the first line, because loadState checks whatever line comes first against
  // it.
  o << kMagic << ' ' << kVersion << '\n';
  // Bools are written as 0 or 1, because the stream does not use boolalpha, and they are read back
  // the same way.
  o << "fiscalized " << s.fiscalized << '\n';
  o << "identity " << hex(s.identity.companyName) << ' ' << hex(s.identity.companyAddress) << ' '
    << hex(s.identity.fiscalCode) << ' ' << hex(s.identity.fiscalSeries) << '\n';
  o << "vat";
  for (const auto& r : s.vatRates) o << ' ' << r.whole << ' ' << r.hundredths;
  o << '\n';
  o << "vatChanges " << s.vatRateChanges << '\n';
  // Time points are stored as epoch seconds and rebuilt with fromEpochSeconds on load.
  o << "leu " << s.redenominated << ' ' << epoch(s.redenominatedAt) << ' ' << s.redenominatedZ
    << '\n';
  // int{} makes the uint8_t print as a number rather than as a character; loadState reads an int
  // and narrows it back.
  o << "pos " << int{s.posNumber} << '\n';
  o << "lastReceipt " << s.lastReceiptNumber << '\n';
  o << "lastZ " << s.lastZNumber << '\n';
  o << "fmCapacity " << s.fiscalMemoryCapacity << '\n';
  // One line per fiscal-memory record, in vector order; loadState appends them in the same order.
  for (const auto& z : s.fiscalMemory) {
    o << "z " << z.number << ' ' << epoch(z.date);
    for (auto g : z.groupTotals) o << ' ' << g;
    o << ' ' << z.total << ' ' << z.vat << ' ' << z.receipts << '\n';
  }
  o << "drawer " << s.drawer.inDrawer << ' ' << s.drawer.putIn << ' ' << s.drawer.takenOut << '\n';
  o << "day";
  for (auto g : s.dayGroupTotals) o << ' ' << g;
  // The token "none" means no receipt has been booked today; any other token is epoch seconds.
  o << ' ' << s.dayVat << ' ' << s.dayReceipts << ' '
    << (s.dayFirstReceipt ? std::to_string(epoch(*s.dayFirstReceipt)) : "none") << '\n';
  o << "clockOffset " << s.clockOffsetSeconds << '\n';
  o << "drawerOpenings " << s.drawerOpenings << '\n';
  o << "nonFiscalOpen " << s.nonFiscalOpen << '\n';
  o << "powerLatch " << s.powerFailedInReceipt << '\n';
  // The receipt line must precede its line, adjust and pay lines, since loadState attaches those
  // to the receipt read last.
  if (s.openReceipt) {
    const Receipt& r = *s.openReceipt;
    o << "receipt " << r.number << ' ' << epoch(r.opened) << ' ' << r.totalled << '\n';
    for (const auto& l : r.lines) {
      o << "line " << hex(l.name) << ' ' << groupIndex(l.group) << ' ' << l.quantityMillionths
        << ' ' << l.unitPrice << ' ' << l.negative << ' ' << l.percentHundredths << ' '
        << l.value << '\n';
    }
    for (const auto& a : r.adjustments) {
      o << "adjust " << groupIndex(a.group) << ' ' << a.percentage << ' ' << a.amountOrHundredths
        << ' ' << a.value << '\n';
    }
    for (const auto& p : r.payments) o << "pay " << p.mode << ' ' << p.amount << '\n';
  }
  // Without this marker, loadState treats the file as cut short.
  o << "end\n";

  // Writing a sibling file and renaming it over path means a failed write leaves the previous
  // state file untouched.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::trunc | std::ios::binary);
    f << o.str();
    f.flush();
    // The check comes after flush so that a failed write of the buffered text is caught; the file
    // closes at the end of the block, before the rename.
    if (!f) throw std::runtime_error("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("cannot replace " + path);
  }
}

std::optional<PrinterState> loadState(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A missing or unopenable file is not an error: the caller gets no state and decides what to
  // start from.
  if (!f) return std::nullopt;
  PrinterState s = freshState();
  // Cleared so that the fiscal memory is made up only of the file's z lines.
  s.fiscalMemory.clear();
  std::string line;
  bool sawMagic = false;
  bool sawEnd = false;
  auto fail = [&](const std::string& why) {
    throw std::runtime_error("state file " + path + " is damaged: " + why);
  };
  // Turns a stored group index back into its letter, rejecting any index outside 0 to
  // kGroupCount-1.
  auto group = [&](int i) {
    if (i < 0 || i >= kGroupCount) fail("VAT group");
    return groupLetter(i);
  };
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    // Whatever the first line holds, including a blank line, must be the header.
    if (!sawMagic) {
      int version = 0;
      if (key != kMagic || !(in >> version) || version != kVersion) fail("not a state file");
      sawMagic = true;
      continue;
    }
    // Scratch value for the epoch-seconds fields of the leu, z and receipt lines.
    std::int64_t t = 0;
    if (key == "fiscalized") {
      in >> s.fiscalized;
    } else if (key == "identity") {
      std::string a, b, c, d;
      in >> a >> b >> c >> d;
      s.identity = {unhex(a), unhex(b), unhex(c), unhex(d)};
    } else if (key == "vat") {
      for (auto& r : s.vatRates) in >> r.whole >> r.hundredths;
    } else if (key == "vatChanges") {
      in >> s.vatRateChanges;
    } else if (key == "leu") {
      in >> s.redenominated >> t >> s.redenominatedZ;
      s.redenominatedAt = fromEpochSeconds(t);
    } else if (key == "pos") {
      int pos = 0;
      in >> pos;
      s.posNumber = static_cast<std::uint8_t>(pos);
    } else if (key == "lastReceipt") {
      in >> s.lastReceiptNumber;
    } else if (key == "lastZ") {
      in >> s.lastZNumber;
    } else if (key == "fmCapacity") {
      in >> s.fiscalMemoryCapacity;
    } else if (key == "z") {
      ZRecord z;
      in >> z.number >> t;
      z.date = fromEpochSeconds(t);
      for (auto& g : z.groupTotals) in >> g;
      in >> z.total >> z.vat >> z.receipts;
      s.fiscalMemory.push_back(z);
    } else if (key == "drawer") {
      in >> s.drawer.inDrawer >> s.drawer.putIn >> s.drawer.takenOut;
    } else if (key == "day") {
      std::string first;
      for (auto& g : s.dayGroupTotals) in >> g;
      in >> s.dayVat >> s.dayReceipts >> first;
      if (first != "none") s.dayFirstReceipt = fromEpochSeconds(std::stoll(first));
    } else if (key == "clockOffset") {
      in >> s.clockOffsetSeconds;
    } else if (key == "drawerOpenings") {
      in >> s.drawerOpenings;
    } else if (key == "nonFiscalOpen") {
      in >> s.nonFiscalOpen;
    } else if (key == "powerLatch") {
      in >> s.powerFailedInReceipt;
    } else if (key == "receipt") {
      Receipt r;
      in >> r.number >> t >> r.totalled;
      r.opened = fromEpochSeconds(t);
      // Replaces any earlier receipt; the line, adjust and pay lines that follow go into this one.
      s.openReceipt = r;
    } else if (key == "line" || key == "adjust" || key == "pay") {
      if (!s.openReceipt) fail(key + " outside a receipt");
      if (key == "line") {
        SaleLine l;
        std::string name;
        int g = 0;
        in >> name >> g >> l.quantityMillionths >> l.unitPrice >> l.negative >>
            l.percentHundredths >> l.value;
        l.name = unhex(name);
        l.group = group(g);
        s.openReceipt->lines.push_back(l);
      } else if (key == "adjust") {
        Adjustment a;
        int g = 0;
        in >> g >> a.percentage >> a.amountOrHundredths >> a.value;
        a.group = group(g);
        s.openReceipt->adjustments.push_back(a);
      } else {
        Payment p;
        in >> p.mode >> p.amount;
        s.openReceipt->payments.push_back(p);
      }
    } else if (key == "end") {
      sawEnd = true;
      // Lines after "end" are never read.
      break;
    } else {
      fail("unknown line '" + key + "'");
    }
    // A missing or non-numeric field on a recognised line sets failbit and rejects the whole file;
    // extra trailing tokens are not checked.
    if (in.fail()) fail("line '" + key + "'");
  }
  // This also rejects an empty file and a file that holds only the header.
  if (!sawEnd) fail("it ends early");
  return s;
}

}  // namespace fpsim
