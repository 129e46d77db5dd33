/*
 * Turns text control lines into calls on a Printer, or on a PtyPrinter server, and renders a
 * Printer's state as text. Each line is split into whitespace-separated words, and the first word
 * picks the action. Conditions, counted reply faults and one-shot armed faults are looked up in
 * fixed name tables. Each call returns an empty string when the line was taken, or else the
 * message to show. The PtyPrinter overload handles "hold-after" and "release" itself and passes
 * every other line to the Printer overload. describe() gives the text that "show" prints, and
 * controlLineHelp() gives the help for these lines.
 */
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <sstream>
#include <string>

#include "fpsim/printer.h"
#include "fpsim/pty_printer.h"

namespace fpsim {
namespace {

// Pairs a control-line word with the condition it switches. applyControlLine searches kConditions
// in order, and "clear" walks every entry.
struct NamedCondition {
  const char* name;
  Condition condition;
};

// "clear" turns off only the conditions listed here, so a condition left out of this table can be
// neither set nor cleared by a control line.
const NamedCondition kConditions[] = {
    {"paper-near-end", Condition::PaperNearEnd},
    {"paper-out", Condition::PaperOut},
    {"cover-open", Condition::CoverOpen},
    {"paper-jam", Condition::PaperJam},
    {"date-lost", Condition::DateTimeLost},
    {"vat-invalid", Condition::InvalidVatRates},
    {"fm-full", Condition::FiscalMemoryFull},
    {"fm-nearly-full", Condition::FiscalMemoryNearlyFull},
    {"display-missing", Condition::DisplayMissing},
    {"day-24h", Condition::Day24HoursPassed},
    {"fiscal-refusal", Condition::FiscalModeRefusal},
    {"no-leu-commands", Condition::NoLeuCommands},
    {"total-refusal", Condition::TotalRefused},
};

struct NamedFault {
  const char* name;
  ReplyFault fault;
};

// Names taken after "fault". "lose-reply" and "no-reply" also appear in kArmedFaults but map to
// ArmedFault there, so the same word is a counted reply fault after "fault" and a one-shot fault
// on one frame after "fault-at".
const NamedFault kFaults[] = {
    {"no-reply", ReplyFault::NoReply},
    {"bad-checksum", ReplyFault::BadChecksum},
    {"bad-sequence", ReplyFault::BadSequence},
    {"bad-command", ReplyFault::BadCommandEcho},
    {"bad-end", ReplyFault::BadEndByte},
    {"garbage", ReplyFault::GarbageBefore},
    {"late", ReplyFault::Late},
    {"lose-reply", ReplyFault::LoseReply},
};

struct NamedArmedFault {
  const char* name;
  ArmedFault fault;
};

// Names taken after "fault-at". armedFaultName also reads this table in reverse for describe().
const NamedArmedFault kArmedFaults[] = {
    {"lose-reply", ArmedFault::LoseReply},
    {"no-reply", ArmedFault::NoReply},
    {"power-fail-after", ArmedFault::PowerFailAfter},
    {"power-fail-before", ArmedFault::PowerFailBefore},
};

// The first entry of this kind gives the name. A kind that is not in kArmedFaults shows as "?"
// instead of failing.
const char* armedFaultName(ArmedFault f) {
  for (const auto& a : kArmedFaults) {
    if (a.fault == f) return a.name;
  }
  return "?";
}

// A request number: plain digits only (stoull alone would take "-1" for a huge number).
bool parseRequestNumber(const std::string& text, std::uint64_t& number) {
  // Only unsigned decimal digits get through: "12" passes, while "+12", " 12", "0x1" and "-1" fail
  // here before stoull sees them.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  try {
    number = std::stoull(text);
  } catch (...) {
    return false;  // beyond 64 bits
  }
  return true;
}

// "fault-at N KIND"
std::string armFaultLine(Printer& printer, std::istringstream& in) {
  std::string numberText, name;
  // Words after the fault name are ignored.
  if (!(in >> numberText >> name)) return "fault-at needs N and a fault";
  std::uint64_t number = 0;
  // For example, "fault-at 5 power-fail-after" arms power-fail-after on request frame 5.
  if (!parseRequestNumber(numberText, number)) return "bad request number '" + numberText + "'";
  for (const auto& a : kArmedFaults) {
    if (name == a.name) {
      try {
        // An invalid_argument from armFault becomes the returned message, so a bad line is
        // reported instead of ending the caller.
        printer.armFault(number, a.fault);
      } catch (const std::invalid_argument& e) {
        return std::string("fault-at: ") + e.what();
      }
      return {};
    }
  }
  return "unknown fault '" + name + "' for fault-at";
}

// Only the exact lowercase words count, so "ON" or "1" fail. On failure `on` is left unchanged.
bool parseSwitch(const std::string& word, bool& on) {
  if (word == "on") {
    on = true;
    return true;
  }
  if (word == "off") {
    on = false;
    return true;
  }
  return false;
}

}  // namespace

std::string applyControlLine(Printer& printer, const std::string& line) {
  std::istringstream in(line);
  std::string word;
  // After a successful extraction `word` is never empty, so word[0] exists. A line of only blanks
  // fails the extraction and returns nothing.
  if (!(in >> word) || word[0] == '#') return {};  // blank lines and comments do nothing
  for (const auto& c : kConditions) {
    if (word == c.name) {
      std::string arg;
      // With no argument the condition turns on, so "paper-out" means "paper-out on". Words after
      // the switch are ignored.
      bool on = true;
      if ((in >> arg) && !parseSwitch(arg, on)) return "expected on or off after " + word;
      printer.setCondition(c.condition, on);
      return {};
    }
  }
  if (word == "fault") {
    std::string name;
    if (!(in >> name)) return "fault needs a name";
    if (name == "clear") {
      printer.clearReplyFaults();
      return {};
    }
    // The count is parsed before the name is checked, so "fault foo x" reports the bad count
    // rather than the unknown name.
    int count = 1;
    std::string countText;
    if (in >> countText) {
      try {
        count = std::stoi(countText);
      } catch (...) {
        return "bad count '" + countText + "'";
      }
    }
    for (const auto& f : kFaults) {
      if (name == f.name) {
        printer.injectReplyFault(f.fault, count);
        return {};
      }
    }
    return "unknown fault '" + name + "'";
  }
  if (word == "fault-at") return armFaultLine(printer, in);
  if (word == "late-ms") {
    // Starting at -1 together with the ms < 0 test rejects both a missing number and a negative
    // one.
    long ms = -1;
    if (!(in >> ms) || ms < 0) return "late-ms needs a number of milliseconds";
    printer.setLateReplyDelay(std::chrono::milliseconds(ms));
    return {};
  }
  if (word == "status-bit") {
    std::string byteText, maskText, sw;
    bool on = true;
    // Example: "status-bit 3 0x08 on". BYTE is read as decimal.
    if (!(in >> byteText >> maskText)) return "status-bit needs BYTE MASK [on|off]";
    if ((in >> sw) && !parseSwitch(sw, on)) return "expected on or off";
    try {
      const int byte = std::stoi(byteText);
      // Base 0 lets the mask be written as hex "0x08", octal "010" or decimal "8", which all give
      // the same mask.
      const unsigned long mask = std::stoul(maskText, nullptr, 0);
      // The ranges are checked inside the try, so a number that parses but is out of range gets
      // this message, while one that does not parse at all gets the catch's message.
      if (byte < 0 || byte > 7 || mask == 0 || mask > 0xFF) return "byte 0..7, mask 1..0xFF";
      printer.forceStatusBit({byte, static_cast<std::uint8_t>(mask)}, on);
    } catch (...) {
      return "bad number in status-bit";
    }
    return {};
  }
  if (word == "power-fail") {
    printer.powerFailure();
    return {};
  }
  if (word == "power-loss") {
    // Unlike a condition line, a missing word is an error here, because an empty `how` matches
    // neither keep nor lose.
    std::string how;
    in >> how;
    if (how == "keep") {
      printer.setPowerLossPolicy(PowerLossPolicy::KeepReceipt);
    } else if (how == "lose") {
      printer.setPowerLossPolicy(PowerLossPolicy::LoseReceipt);
    } else {
      return "power-loss keep|lose";
    }
    return {};
  }
  if (word == "show") return {};  // the program prints describe() for it
  // Turns off every tabled condition, clears the reply faults and empties the forced status bits.
  // The late-ms delay, the power-loss policy and any server hold are left as they are.
  if (word == "clear") {
    for (const auto& c : kConditions) printer.setCondition(c.condition, false);
    printer.clearReplyFaults();
    printer.modify([](PrinterState& s) { s.forcedStatus = {}; });
    return {};
  }
  return "unknown control line '" + word + "'";
}

// This overload must be called for a served printer, because the Printer overload would reject
// "hold-after" and "release" as unknown lines.
std::string applyControlLine(PtyPrinter& server, const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  if (word == "hold-after") {
    std::string numberText, extra;
    std::uint64_t number = 0;
    // Exactly one plain number is accepted, so "hold-after 3 4" and "hold-after -1" are both
    // refused.
    if (!(in >> numberText) || !parseRequestNumber(numberText, number) || (in >> extra)) {
      return "hold-after needs one request number";
    }
    try {
      // holdAfter throws invalid_argument for a frame already answered. The message is returned so
      // the control loop goes on.
      server.holdAfter(number);
    } catch (const std::invalid_argument& e) {
      return std::string("hold-after: ") + e.what();
    }
    return {};
  }
  if (word == "release") {
    // Any words after "release" are ignored.
    server.release();
    return {};
  }
  return applyControlLine(server.printer(), line);
}

std::string describe(const Printer& printer) {
  // The state is copied once, so every line of the report comes from the same snapshot.
  const PrinterState s = printer.state();
  const StatusBytes status = printer.statusBytes();
  char buf[64];
  std::string out = "status";
  for (auto b : status) {
    // Each status byte is printed as two hex digits. For example, bytes 0x80 and 0x20 give "status
    // 80 20".
    std::snprintf(buf, sizeof buf, " %02X", b);
    out += buf;
  }
  out += "\nreceipt ";
  // An open receipt shows its number, line count, total and amount paid. A fully paid receipt that
  // is still open gets ", waiting to be closed".
  if (s.openReceipt) {
    const Receipt& r = *s.openReceipt;
    out += std::to_string(r.number) + " open: " + std::to_string(r.lines.size()) + " lines, total " +
           std::to_string(r.total()) + ", paid " + std::to_string(r.paid()) +
           (r.fullyPaid() ? ", waiting to be closed" : "");
  } else {
    out += "none open; last " + std::to_string(s.lastReceiptNumber);
  }
  out += "\nday: " + std::to_string(s.dayReceipts) + " receipts; last Z " +
         std::to_string(s.lastZNumber) + "; fiscal memory " + std::to_string(s.fiscalMemory.size()) +
         "/" + std::to_string(s.fiscalMemoryCapacity);
  out += "\ndrawer " + std::to_string(s.drawer.inDrawer) + " (in " + std::to_string(s.drawer.putIn) +
         ", out " + std::to_string(s.drawer.takenOut) + ")";
  out += "\ndisplay [" + s.display[0] + "] [" + s.display[1] + "]";
  out += "\nrequests " + std::to_string(printer.requestCount());
  // Adds one "; armed KIND at N" part for each armed fault.
  for (const auto& a : printer.armedFaults()) {
    out += "; armed " + std::string(armedFaultName(a.kind)) + " at " +
           std::to_string(a.requestNumber);
  }
  out += "\n";
  return out;
}

// main prints this text inside its usage text, between its own lines and the network help, so
// every entry starts with two spaces and ends with a newline.
const char* controlLineHelp() {
  return "  paper-near-end on|off   S3 0x08\n"
         "  paper-out on|off        S1 0x20, S2 0x20, S3 0x20 and 0x40; nothing is printed\n"
         "  cover-open on|off       S1 0x04; nothing is printed\n"
         "  paper-jam on|off        S2 0x04 and 0x08; nothing is printed\n"
         "  date-lost on|off        S4 0x20 until the clock is written (command 38)\n"
         "  vat-invalid on|off      S4 0x01 until VAT rates are written; receipts refused\n"
         "  fm-full on|off          S6 0x40; day-end report and receipts refused\n"
         "  fm-nearly-full on|off   S6 0x20\n"
         "  display-missing on|off  S6 0x04\n"
         "  day-24h on|off          S6 0x01; new receipts refused until a day-end report\n"
         "  fiscal-refusal on|off   fiscal commands refused with S4 0x04\n"
         "  no-leu-commands on|off  commands 51 and 52 answered as unknown (S5 0x04)\n"
         "  total-refusal on|off    the total answers I (a VAT total negative); the receipt\n"
         "                          stays open until a power cycle (power-fail, lose)\n"
         "  status-bit B M [on|off] force mask M (e.g. 0x80) of status byte S<B> (0..7)\n"
         "  fault NAME [N]          next N replies (default 1, 0 = until cleared) suffer NAME:\n"
         "                            no-reply      command not executed, nothing sent\n"
         "                            lose-reply    command executed, reply lost\n"
         "                            bad-checksum  reply checksum corrupted\n"
         "                            bad-sequence  wrong sequence echo\n"
         "                            bad-command   wrong command echo\n"
         "                            bad-end       end byte not 03h\n"
         "                            garbage       one stray byte before the reply\n"
         "                            late          reply held back by late-ms\n"
         "  fault-at N KIND         fault request frame N (1 = the first since start; show\n"
         "                          gives the count so far), once; KIND is one of:\n"
         "                            lose-reply         executed, reply lost\n"
         "                            no-reply           not executed, nothing sent\n"
         "                            power-fail-after   executed, then the power fails\n"
         "                                               before the reply leaves\n"
         "                            power-fail-before  the power fails as it arrives:\n"
         "                                               not executed, nothing sent\n"
         "  fault clear             drop all reply faults and every armed fault-at\n"
         "  late-ms N               delay of a late reply (default 7000)\n"
         "  power-fail              power failure now (the open receipt meets power-loss)\n"
         "  power-loss keep|lose    what a power failure does to an open fiscal receipt:\n"
         "                            keep  it survives, S5 0x40 until a receipt command\n"
         "                            lose  unpaid: cancelled; fully paid: closed at power-up\n"
         "  hold-after N            once request frame N is answered, read nothing more\n"
         "                          until release (0 disarms); for acting between two\n"
         "                          frames, e.g. killing the client right after N\n"
         "  release                 end the hold: input that came meanwhile (from a\n"
         "                          client that may be gone) is discarded, then go on\n"
         "  clear                   all conditions, forced bits and faults off\n"
         "  show                    print the status bytes, receipt, drawer, display, the\n"
         "                          request count and the armed faults (fpsim also: the\n"
         "                          hold, and the bytes that crossed the line)\n";
}

}  // namespace fpsim
