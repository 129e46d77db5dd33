// The real link library (libkordal.so) against the virtual printer over a
// pseudo-terminal: every command the system sends, a whole receipt, the
// day-end report, power failures and the fault switches.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "fpsim/pty_printer.h"
#include "kordal.h"

namespace fpsim {
namespace {

namespace fs = std::filesystem;
// The library reaches port 1 through the KORDAL_COM1 variable, which startPrinter points at the
// current terminal.
constexpr int kPort = 1;
// The manual clock moves only when a test calls advance, so every reply that carries the printer's
// date and time is the same on each run.
constexpr DateTime kStart{2026, 3, 2, 9, 15, 30};

std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// One line of quantity 1 000 000 millionths (one unit), so the line value equals the unit price;
// receipt number 41 comes back as the fifth field of the command 2 reply.
Receipt receiptWithLine(std::int64_t value) {
  Receipt r;
  r.number = 41;
  SaleLine l;
  l.name = "ARTICOL";
  l.quantityMillionths = 1'000'000;
  l.unitPrice = value;
  l.value = value;
  r.lines.push_back(l);
  return r;
}

// Members are public: the table of commands below reaches them through a reference.
class Library : public ::testing::Test {
 public:
  // A fresh directory for each test, so no state or roll file from an earlier run is read back.
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    startPrinter();
  }
  void TearDown() override {
    // Closes the library's port first, then destroys the server that owns the terminal.
    InchidePort(kPort);
    server.reset();
    fs::remove_all(dir);
  }

  // Every printer the fixture builds gets the same clock, state file and journal file, which is
  // how restartPrinter brings back the state saved before it.
  PrinterOptions options() {
    PrinterOptions o;
    o.clock = clock;
    o.stateFile = (dir / "state").string();
    o.journalFile = (dir / "roll.txt").string();
    o.powerLoss = powerLoss;
    return o;
  }
  void startPrinter() {
    server = std::make_unique<PtyPrinter>(options(), (dir / "COM1").string());
    server->start();
    // The last argument 1 overwrites the variable, so after a restart the library is given the new
    // terminal path.
    setenv("KORDAL_COM1", server->devicePath().c_str(), 1);
    ASSERT_EQ(InitializeazaSerialaNr(kPort), kPort);
  }
  // A restart of the printer: the port goes away and comes back on a new terminal.
  void restartPrinter() {
    // The old port is closed before the new server exists; the library reads KORDAL_COM1 again
    // only when InitializeazaSerialaNr runs in startPrinter.
    InchidePort(kPort);
    server.reset();
    startPrinter();
  }
  Printer& printer() { return server->printer(); }

  void clearBuffers() {
    // Spaces rather than zeros, so a test can tell the bytes the library wrote from untouched
    // ones: command 14 expects a terminating zero in data[0], and the reply-fault test expects
    // status[0] to be left as a space.
    std::memset(data, ' ', sizeof data);
    std::memset(status, ' ', sizeof status);
  }
  int send(int code, const char* payload = "") {
    clearBuffers();
    return TrimiteTelegrama(kPort, payload, code, data, status);
  }
  bool bitSet(StatusBit b) const {
    // A StatusBit names one byte of the status buffer and a mask within it.
    return (static_cast<unsigned char>(status[b.byte]) & b.mask) != 0;
  }
  // Reads up to the first zero byte, so it relies on the library ending the data with one.
  std::string text() const { return std::string(data); }
  unsigned byte(int i) const { return static_cast<unsigned char>(data[i]); }

  // The process id and the test name keep the directory apart between tests and between runs at
  // the same time.
  fs::path dir = fs::temp_directory_path() /
                 ("fpsim-lib-" + std::to_string(getpid()) + "-" + std::string(::testing::UnitTest::GetInstance()
                                                 ->current_test_info()
                                                 ->name()));
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kStart);
  // The printer keeps an open receipt across a power loss unless a test switches the running
  // printer to LoseReceipt.
  PowerLossPolicy powerLoss = PowerLossPolicy::KeepReceipt;
  std::unique_ptr<PtyPrinter> server;
  char data[251];
  char status[10];
};

// One case per command code the system sends, with the reply the bridge reads.
TEST_F(Library, EveryCommandOfTheSystem) {
  // prepare adjusts the printer state, call does the exchange and returns the library's result
  // code, and check reads the reply buffers or the printer state.
  struct Case {
    int code;
    std::function<void(Library&)> prepare;
    std::function<int(Library&)> call;
    std::function<void(Library&)> check;
  };
  auto none = [](Library&) {};
  // Builds a call that sends the code and a fixed payload through TrimiteTelegrama.
  auto plain = [](int code, const char* payload = "") {
    return [code, payload](Library& t) { return t.send(code, payload); };
  };
  // The commands that write identity fields are exercised on a printer that is not fiscalized.
  auto notFiscalized = [](Library& t) {
    t.printer().modify([](PrinterState& s) { s.fiscalized = false; });
  };
  auto receiptOf = [](std::int64_t value) {
    return [value](Library& t) {
      t.printer().modify([value](PrinterState& s) { s.openReceipt = receiptWithLine(value); });
    };
  };
  // Copied into the lambdas of the RaportPeriodic and ScrieDataOra cases.
  const unsigned char periodic[] = {0x01, 0x01, 0x26, 0x31, 0x12, 0x26, 'c'};
  const unsigned char dateTime[] = {0x05, 0x30, 0x14, 0x25, 0x12, 0x05};

  const Case cases[] = {
      {2, receiptOf(500), plain(2),
       [](Library& t) {
         // The fields are the receipt state (1 open, 2 paid, 0 none), the line count, the total,
         // the amount paid and the receipt number; the whole-receipt test reads the same fields.
         EXPECT_EQ(t.text(), "1,1,500,0,41,");
         EXPECT_TRUE(t.bitSet(bit::kFiscalReceiptOpen));
       }},
      {3, none, plain(3),
       [](Library& t) { EXPECT_NE(t.printer().journal().find("RAPORT TEHNIC"), std::string::npos); }},
      {4, none,
       [](Library& t) {
         t.clearBuffers();
         return ScrieCoteTVA(kPort, 20, 50, 9, 0, 5, 0, 0, 0, t.data, t.status);
       },
       [](Library& t) {
         EXPECT_FALSE(t.bitSet(bit::kNotAllowedInMode));
         EXPECT_EQ(t.printer().state().vatRates[0], (VatRate{20, 50}));
       }},
      {5, notFiscalized, plain(5, "RO987654"),
       [](Library& t) { EXPECT_EQ(t.printer().state().identity.fiscalCode, "RO987654"); }},
      {6, none,
       [](Library& t) {
         t.clearBuffers();
         return ScrieHeaderFooter(kPort, 1, 1, "VA MULTUMIM", t.data, t.status);
       },
       [](Library& t) { EXPECT_FALSE(t.bitSet(bit::kInvalidArguments)); }},
      {7, none, plain(7, "\x01\x01"),
       [](Library& t) {
         EXPECT_EQ(std::atoi(t.data), 1);
         EXPECT_TRUE(t.bitSet(bit::kFiscalReceiptOpen));
       }},
      {8, receiptOf(100),
       [](Library& t) {
         t.clearBuffers();
         // Quantity "2,5" becomes 2 500 000 millionths, and "+250,-1000" is a price of 250 with a
         // percent of -1000 hundredths, that is -10.00 %; 2.5 × 250 = 625 before the discount.
         return VanzareAfisareMarfa(kPort, "PAINE", 'A', "2,5", "+250,-1000", "          ",
                                    t.data, t.status);
       },
       [](Library& t) {
         const auto r = *t.printer().state().openReceipt;
         ASSERT_EQ(r.lines.size(), 2u);
         EXPECT_EQ(r.lines[1].quantityMillionths, 2'500'000);
         EXPECT_EQ(r.lines[1].percentHundredths, -1000);
         EXPECT_EQ(r.lines[1].value, 562);  // 625 less a discount of 62.5, rounded up to 63
       }},
      {9, receiptOf(500),
       [](Library& t) {
         t.clearBuffers();
         return Subtotal(kPort, 1, 0, t.data, t.status);
       },
       [](Library& t) { EXPECT_EQ(t.text(), "500"); }},
      {10, receiptOf(500),
       [](Library& t) {
         t.clearBuffers();
         // C200 pays 200 of the 500 total, and the reply "D,300" carries the 300 still due.
         return CalculTotal(kPort, "", "C200", t.data, t.status);
       },
       [](Library& t) { EXPECT_EQ(t.text(), "D,300"); }},
      {11, receiptOf(500), plain(11),
       [](Library& t) {
         EXPECT_FALSE(t.bitSet(bit::kFiscalReceiptOpen));
         // Closing moves the receipt into closedReceipts and clears the open-receipt bit.
         ASSERT_EQ(t.printer().closedReceipts().size(), 1u);
       }},
      {14, none, plain(14),
       [](Library& t) {
         EXPECT_TRUE(t.bitSet(bit::kFiscalized));
         EXPECT_EQ(t.data[0], '\0') << "no data";
       }},
      {15, none, plain(15),
       [](Library& t) {
         // Whole percent at offsets 0, 4, 8, 12; hundredths two bytes later.
         EXPECT_EQ(t.byte(0), 21u);
         EXPECT_EQ(t.byte(2), 0u);
         EXPECT_EQ(t.byte(4), 11u);
         EXPECT_EQ(t.byte(8), 0u);
         EXPECT_EQ(t.byte(12), 0u);
       }},
      {16, none, plain(16, "\x01\x01" "BUNA ZIUA"),
       [](Library& t) { EXPECT_EQ(t.printer().state().display[0], "BUNA ZIUA"); }},
      {17, none, plain(17), [](Library& t) { EXPECT_TRUE(t.bitSet(bit::kNonFiscalReceiptOpen)); }},
      {18, none, plain(18, "O LINIE DE TEXT"),
       [](Library& t) {
         EXPECT_NE(t.printer().journal().find("O LINIE DE TEXT\n"), std::string::npos);
       }},
      {19, [](Library& t) { t.printer().modify([](PrinterState& s) { s.nonFiscalOpen = true; }); },
       plain(19), [](Library& t) { EXPECT_FALSE(t.bitSet(bit::kNonFiscalReceiptOpen)); }},
      {28, none, plain(28, "\x07"),
       [](Library& t) { EXPECT_EQ(t.printer().state().posNumber, 7); }},
      {29, [](Library& t) { t.printer().modify([](PrinterState& s) { s.dayReceipts = 3; }); },
       plain(29),
       [](Library& t) {
         // The day's receipt count comes as two bytes, high byte first, so 3 gives 0 and 3; later
         // tests read it back as byte(0) * 256 + byte(1).
         EXPECT_EQ(t.byte(0), 0u);
         EXPECT_EQ(t.byte(1), 3u);
       }},
      {30,
       [](Library& t) {
         // Command 30 runs on a printer that is not yet fiscalized but has a fiscal series set;
         // afterwards the fiscalized bit is set and no mode error is reported.
         t.printer().modify([](PrinterState& s) {
           s.fiscalized = false;
           s.identity.fiscalSeries = "XY0001";
         });
       },
       plain(30),
       [](Library& t) {
         EXPECT_TRUE(t.bitSet(bit::kFiscalized));
         EXPECT_FALSE(t.bitSet(bit::kNotAllowedInMode));
       }},
      {31, none,
       [periodic](Library& t) {
         t.clearBuffers();
         return RaportPeriodic(kPort, periodic, t.data, t.status);
       },
       [](Library& t) {
         EXPECT_NE(t.printer().journal().find("RAPORT MF SUMAR"), std::string::npos);
       }},
      {32, none, plain(32),
       [](Library& t) {
         // No case advances the manual clock, so the date-time reply is fixed.
         const unsigned expected[] = {0x30, 0x15, 0x09, 0x02, 0x03, 0x26};
         for (int i = 0; i < 6; ++i) EXPECT_EQ(t.byte(i), expected[i]) << i;
       }},
      {33, none, plain(33, "F"),
       [](Library& t) {
         // The report reply is always 166 bytes long; the day-end test reads this layout field by
         // field.
         EXPECT_EQ(std::strlen(t.data), 166u);
         EXPECT_NE(t.printer().journal().find("RAPORT X"), std::string::npos);
       }},
      {36, none, plain(36), [](Library& t) { EXPECT_FALSE(t.bitSet(bit::kUnknownCommand)); }},
      {37, none, plain(37),
       [](Library& t) { EXPECT_EQ(t.printer().state().drawerOpenings, 1u); }},
      {38, none,
       [dateTime](Library& t) {
         t.clearBuffers();
         return ScrieDataOra(kPort, dateTime, t.data, t.status);
       },
       [](Library& t) {
         // Reads the time back with command 32 and expects exactly the six bytes that were
         // written.
         EXPECT_EQ(t.send(32), 0);
         const unsigned expected[] = {0x05, 0x30, 0x14, 0x25, 0x12, 0x05};
         for (int i = 0; i < 6; ++i) EXPECT_EQ(t.byte(i), expected[i]) << i;
       }},
      {40, notFiscalized, plain(40, "SC NOUA SRL"),
       [](Library& t) { EXPECT_EQ(t.printer().state().identity.companyName, "SC NOUA SRL"); }},
      {41, notFiscalized, plain(41, "STR. NOUA 2"),
       [](Library& t) { EXPECT_EQ(t.printer().state().identity.companyAddress, "STR. NOUA 2"); }},
      {42, none,
       [](Library& t) {
         t.clearBuffers();
         return InOutSume(kPort, "+1500", t.data, t.status);
       },
       [](Library& t) { EXPECT_EQ(t.text(), "D,1500,1500,0"); }},
      {43, notFiscalized, plain(43, "ZZ9"),
       [](Library& t) { EXPECT_EQ(t.printer().state().identity.fiscalSeries, "ZZ9"); }},
      {44, none, plain(44), [](Library& t) { EXPECT_EQ(t.text(), "AB12345678"); }},
      {45, none, plain(45), [](Library& t) { EXPECT_EQ(t.text(), "SC DEMO MAGAZIN SRL"); }},
      {46, none, plain(46),
       [](Library& t) { EXPECT_EQ(t.text(), "STR. EXEMPLU NR. 1, BUCURESTI"); }},
      {47, none, plain(47), [](Library& t) { EXPECT_EQ(t.text(), "RO1234567"); }},
      {51, none, plain(51),
       [](Library& t) {
         EXPECT_EQ(t.byte(0), 0x00u) << "now in the redenominated leu";
         EXPECT_EQ(t.byte(3), 0x09u) << "switch hour";
       }},
      {52, none, plain(52), [](Library& t) { EXPECT_EQ(t.byte(0), 0xFFu) << "old leu"; }},
      {75, receiptOf(1000),
       [](Library& t) {
         t.clearBuffers();
         const unsigned char block[] = {5, ',', 'r', 'A', 5, 25};
         // TrimiteTelegramaL takes the payload as a byte block and fills unsigned data; the first
         // data byte is a count, which is 0 here.
         return TrimiteTelegramaL(kPort, block, 75, reinterpret_cast<unsigned char*>(t.data),
                                  t.status);
       },
       [](Library& t) {
         EXPECT_EQ(t.byte(0), 0u) << "count byte: no data";
         EXPECT_EQ(t.printer().state().openReceipt->total(), 947);  // 1000 less 5.25 %
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("command " + std::to_string(c.code));
    // Each case starts from the same fiscalized state with the demo identity and VAT rates of 21
    // and 11 percent, which cases 15 and 44 to 47 read back; prepare then changes only what its
    // command needs.
    printer().modify([](PrinterState& s) {
      s = PrinterState{};
      s.fiscalized = true;
      s.identity = {"SC DEMO MAGAZIN SRL", "STR. EXEMPLU NR. 1, BUCURESTI", "RO1234567",
                    "AB12345678"};
      s.vatRates = {{{21, 0}, {11, 0}, {0, 0}, {0, 0}}};
    });
    c.prepare(*this);
    // An ASSERT here ends the whole test, so the later cases do not run once an exchange fails.
    ASSERT_EQ(c.call(*this), KORDAL_OK);
    EXPECT_FALSE(bitSet(bit::kInvalidArguments));
    EXPECT_FALSE(bitSet(bit::kCommandFailed));
    c.check(*this);
  }
}

TEST_F(Library, WholeReceiptReachesThePaperAndTheRecordOnce) {
  ASSERT_EQ(send(7, "\x01\x01"), KORDAL_OK);
  // The receipt number returned by the open command is the one the record below must carry.
  const int number = std::atoi(data);
  clearBuffers();
  // The line values are 2 × 250 = 500, then 1.5 × 600 = 900 less 5.00 % (-0500) = 855, then 3 ×
  // 120 = 360, for a total of 1715.
  ASSERT_EQ(VanzareAfisareMarfa(kPort, "PAINE ALBA", 'A', "2", "+250", "          ", data, status), 0);
  ASSERT_EQ(VanzareAfisareMarfa(kPort, "LAPTE 1L", 'B', "1.5", "+600,-0500", "          ", data,
                                status), 0);
  ASSERT_EQ(VanzareAfisareMarfa(kPort, "APA PLATA", ' ', "3", "+120", "          ", data, status),
            0);
  ASSERT_EQ(send(2), 0);
  EXPECT_EQ(text(), "1,3,1715,0,1,");  // 500 + 855 + 360
  clearBuffers();
  // Paying A700 leaves 1715 − 700 = 1015 due.
  ASSERT_EQ(CalculTotal(kPort, "", "A700", data, status), 0);
  EXPECT_EQ(text(), "D,1015");
  ASSERT_EQ(send(2), 0);
  EXPECT_EQ(text(), "1,3,1715,700,1,");
  clearBuffers();
  // C1100 overpays: 700 + 1100 = 1800, and 1800 − 1715 = 85 comes back as change.
  ASSERT_EQ(CalculTotal(kPort, "", "C1100", data, status), 0);
  EXPECT_EQ(text(), "R,85");
  ASSERT_EQ(send(2), 0);
  EXPECT_EQ(text()[0], '2') << "paid, waiting to be closed";
  ASSERT_EQ(send(11), 0);
  EXPECT_FALSE(bitSet(bit::kFiscalReceiptOpen));

  const std::string roll = readFile(dir / "roll.txt");
  for (const char* expected : {"PAINE ALBA", "  2.000 x 250", "LAPTE 1L", "REDUCERE 5.00%",
                               "APA PLATA", "TOTAL", "CARD", "NUMERAR", "REST",
                               "BON FISCAL NR. 1"}) {
    EXPECT_NE(roll.find(expected), std::string::npos) << expected;
  }
  // The record holds the receipt once: a RECEIPT line with total, paid and change, its lines in
  // millionths with percent and value, the payments, then END with the same number.
  const std::string record = readFile(dir / "roll.txt.receipts");
  EXPECT_EQ(record,
            "RECEIPT\t" + std::to_string(number) + "\t02.03.2026 09:15:30\t1715\t1800\t85\n"
            "LINE\tPAINE ALBA\tA\t2000000\t250\t+\t0\t500\n"
            "LINE\tLAPTE 1L\tB\t1500000\t600\t+\t-500\t855\n"
            "LINE\tAPA PLATA\t \t3000000\t120\t+\t0\t360\n"
            "PAY\tA\t700\n"
            "PAY\tC\t1100\n"
            "END\t" + std::to_string(number) + "\n");
  // 1100 − 85 = 1015, so only the C payment goes into the drawer.
  EXPECT_EQ(printer().state().drawer.inDrawer, 1015) << "cash less change";
}

TEST_F(Library, DayEndReportRepliesWithTheDaysTotals) {
  // Two receipts: 1000 + 2 × 100 = 1200, and 2345 + 200 = 2545.
  for (const char* price : {"+1000", "+2345"}) {
    ASSERT_EQ(send(7, "\x01\x01"), 0);
    clearBuffers();
    ASSERT_EQ(VanzareAfisareMarfa(kPort, "A", 'A', "1", price, "          ", data, status), 0);
    ASSERT_EQ(VanzareAfisareMarfa(kPort, "B", 'B', "2", "+100", "          ", data, status), 0);
    ASSERT_EQ(send(11), 0);
  }
  // One hour on from kStart, so the report's date bytes show the later hour.
  clock->advance(3600);
  TimeOut60(kPort);
  ASSERT_EQ(send(33, "G"), 0);
  TimeOut6(kPort);
  ASSERT_EQ(std::strlen(data), 166u);
  const std::string reply(data, 166);
  // Each of the first eight fields is 20 characters of decimal text; the six date bytes follow at
  // offset 160, for 166 in all.
  auto number = [&](int field) { return std::stoll(reply.substr(field * 20u, 20)); };
  EXPECT_EQ(number(0), 1) << "counter A: the Z number";
  // Group A is 1000 + 2345 = 3345, sent as 334500; group B is 2 × 200 = 400, sent as 40000; the
  // day total is 3745, sent as 374500.
  EXPECT_EQ(number(1), 334500) << "group A, hundredths";
  EXPECT_EQ(number(2), 40000) << "group B, hundredths";
  EXPECT_EQ(number(3), 0);
  EXPECT_EQ(number(4), 0);
  EXPECT_EQ(number(5), 0) << "exempt group";
  EXPECT_EQ(number(6), 374500) << "day total";
  EXPECT_EQ(number(7), 2) << "counter B: receipts";
  const unsigned date[] = {0x30, 0x15, 0x10, 0x02, 0x03, 0x26};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(byte(160 + i), date[i]) << "date byte " << i;

  std::int64_t receipts = 0;
  for (const auto& r : printer().closedReceipts()) receipts += r.total();
  // The closed receipts' totals, times 100, must equal the report's day total.
  EXPECT_EQ(receipts * 100, number(6));
  ASSERT_EQ(send(2), 0);
  // After the day-end report the day's receipt counter is 0 again.
  ASSERT_EQ(send(29), 0);
  EXPECT_EQ(byte(0) * 256 + byte(1), 0u) << "the day is closed";
  EXPECT_NE(readFile(dir / "roll.txt").find("RAPORT Z"), std::string::npos);
}

TEST_F(Library, PowerFailureInAReceiptKeepsItWithTheFailureBit) {
  ASSERT_EQ(send(7, "\x01\x01"), 0);
  clearBuffers();
  ASSERT_EQ(VanzareAfisareMarfa(kPort, "A", 'A', "1", "+300", "          ", data, status), 0);
  ASSERT_EQ(VanzareAfisareMarfa(kPort, "B", 'A', "1", "+200", "          ", data, status), 0);
  // The new server loads the same state file, so under KeepReceipt the open receipt comes back
  // with both lines.
  restartPrinter();  // the printer was switched off and on again
  ASSERT_EQ(send(2), 0);
  EXPECT_EQ(text(), "1,2,500,0,1,") << "two lines kept";
  EXPECT_TRUE(bitSet(bit::kPowerFailedInReceipt));
  EXPECT_TRUE(bitSet(bit::kFiscalReceiptOpen));
  ASSERT_EQ(VanzareAfisareMarfa(kPort, "C", 'A', "1", "+100", "          ", data, status), 0);
  EXPECT_TRUE(bitSet(bit::kPowerFailedInReceipt)) << "carried on the first receipt command";
  ASSERT_EQ(send(11), 0);
  // The power-failure bit is reported until the receipt is closed, then cleared.
  EXPECT_FALSE(bitSet(bit::kPowerFailedInReceipt)) << "reported once";
  EXPECT_FALSE(bitSet(bit::kFiscalReceiptOpen));
  const auto receipts = printer().closedReceipts();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].lines.size(), 3u);
  EXPECT_EQ(receipts[0].total(), 600);
}

TEST_F(Library, PowerFailureInAReceiptLosesIt) {
  // The policy is changed on the running printer, and powerFailure cuts power without a restart.
  printer().setPowerLossPolicy(PowerLossPolicy::LoseReceipt);
  ASSERT_EQ(send(7, "\x01\x01"), 0);
  clearBuffers();
  ASSERT_EQ(VanzareAfisareMarfa(kPort, "A", 'A', "1", "+300", "          ", data, status), 0);
  printer().powerFailure();
  ASSERT_EQ(send(2), 0);
  // The open receipt is discarded: state 0, no lines, no total; the last field still shows receipt
  // number 1.
  EXPECT_EQ(text(), "0,0,0,0,1,");
  EXPECT_FALSE(bitSet(bit::kFiscalReceiptOpen));
  EXPECT_FALSE(bitSet(bit::kPowerFailedInReceipt));
  ASSERT_EQ(send(7, "\x01\x01"), 0);
  EXPECT_EQ(std::atoi(data), 2) << "the lost receipt's number is used up";
  EXPECT_TRUE(printer().closedReceipts().empty());
}

// The frames the server reads off the terminal are numbered as the engine's own
// are, so a fault armed by number hits the call a test means.
TEST_F(Library, PowerFailureArmedOnTheLastPaymentFinishesThePaidReceipt) {
  printer().setPowerLossPolicy(PowerLossPolicy::LoseReceipt);
  // requestCount counts the frames the printer has read, so before + 1 is the open (7) and before
  // + 2 the sale (8), as the last two entries of the log show.
  const std::uint64_t before = printer().requestCount();
  ASSERT_EQ(send(7, "\x01\x01"), KORDAL_OK);
  clearBuffers();
  ASSERT_EQ(VanzareAfisareMarfa(kPort, "A", 'A', "1", "+300", "          ", data, status), 0);
  ASSERT_EQ(printer().requestCount(), before + 2);
  const auto log = printer().requestLog();
  EXPECT_EQ(std::vector<std::uint8_t>(log.end() - 2, log.end()), (std::vector<std::uint8_t>{7, 8}));
  // Request before + 3 is the C500 payment; the printer carries it out, loses power and sends no
  // reply, so the library returns KORDAL_ERR_NO_REPLY.
  printer().armFault(before + 3, ArmedFault::PowerFailAfter);
  clearBuffers();
  EXPECT_EQ(CalculTotal(kPort, "", "C500", data, status), KORDAL_ERR_NO_REPLY);
  ASSERT_EQ(send(2), KORDAL_OK);
  // C500 covered the 300 total, so the receipt was closed with change 500 − 300 = 200, and the day
  // counts 1 receipt.
  EXPECT_EQ(text(), "0,0,0,0,1,") << "paid, so closed when the power came back";
  ASSERT_EQ(send(29), KORDAL_OK);
  EXPECT_EQ(byte(0) * 256 + byte(1), 1u);
  const auto receipts = printer().closedReceipts();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].change, 200);
  // Five frames in all: open, sale, payment, state query and day count.
  EXPECT_EQ(printer().requestCount(), before + 5);
}

TEST_F(Library, ReplyFaultsGiveTheirResultCodes) {
  struct Case {
    ReplyFault fault;
    int result;
  };
  const Case cases[] = {
      {ReplyFault::BadChecksum, KORDAL_ERR_CHECKSUM},
      {ReplyFault::BadSequence, KORDAL_ERR_SEQUENCE},
      {ReplyFault::BadCommandEcho, KORDAL_ERR_COMMAND},
      {ReplyFault::BadEndByte, KORDAL_ERR_END},
      {ReplyFault::GarbageBefore, KORDAL_ERR_NO_REPLY},
  };
  for (const auto& c : cases) {
    // Each injected fault spoils one reply only; the library must return that fault's code and
    // leave the status buffer as clearBuffers left it.
    printer().injectReplyFault(c.fault);
    EXPECT_EQ(send(14), c.result) << static_cast<int>(c.fault);
    EXPECT_EQ(status[0], ' ') << "status left untouched";
    EXPECT_EQ(send(14), KORDAL_OK) << "the next exchange is clean";
  }
  // The 300 ms delay is well inside the library's wait, so the late reply is still accepted.
  printer().setLateReplyDelay(std::chrono::milliseconds(300));
  printer().injectReplyFault(ReplyFault::Late);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(send(14), KORDAL_OK) << "late, but within the time-out";
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
}

TEST_F(Library, ConditionsReachTheLibraryAsStatusBits) {
  struct Case {
    const char* line;
    StatusBit bit;
  };
  const Case cases[] = {
      {"paper-near-end", bit::kPaperNearEnd},   {"paper-out", bit::kPaperOutS3b},
      {"cover-open", bit::kCoverOpen},          {"paper-jam", bit::kPaperJamB},
      {"date-lost", bit::kDateTimeLost},        {"vat-invalid", bit::kInvalidVatRates},
      {"fm-full", bit::kFiscalMemoryFull},      {"fm-nearly-full", bit::kFiscalMemoryNearlyFull},
      {"display-missing", bit::kDisplayMissing}, {"day-24h", bit::kDay24HoursPassed},
  };
  for (const auto& c : cases) {
    // Each condition is switched on, read through a status reply, and switched off again, so only
    // one bit is under test at a time.
    ASSERT_EQ(applyControlLine(printer(), std::string(c.line) + " on"), "");
    ASSERT_EQ(send(14), KORDAL_OK);
    EXPECT_TRUE(bitSet(c.bit)) << c.line;
    ASSERT_EQ(applyControlLine(printer(), std::string(c.line) + " off"), "");
  }
  // Under the refusal the open command still returns KORDAL_OK and the refusal shows only as a
  // status bit; "clear" removes it before command 52 is made unknown.
  applyControlLine(printer(), "fiscal-refusal on");
  ASSERT_EQ(send(7, "\x01\x01"), KORDAL_OK);
  EXPECT_TRUE(bitSet(bit::kNotAllowedInMode));
  applyControlLine(printer(), "clear");
  applyControlLine(printer(), "no-leu-commands on");
  ASSERT_EQ(send(52), KORDAL_OK);
  EXPECT_TRUE(bitSet(bit::kUnknownCommand));
}

TEST_F(Library, AnOrdinaryFileAtTheLinkPathIsNeitherReplacedNorRemoved) {
  const fs::path taken = dir / "taken";
  std::ofstream(taken) << "keep me";
  {
    PtyPrinter other(options(), taken.string());
    // start throws because the link path is an ordinary file; the file's contents must survive
    // both the failure and the destruction of other at the end of the block.
    EXPECT_THROW(other.start(), std::runtime_error);
  }
  EXPECT_EQ(readFile(taken), "keep me");
}

// Frames written straight to the terminal, as no correct library would send them.
TEST_F(Library, RawFramesOnTheTerminal) {
  // The library's port is closed so that the test's own descriptor is the only client on the
  // terminal.
  InchidePort(kPort);
  const int fd = open(server->devicePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  cfmakeraw(&t);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 3;  // a read gives up after 0.3 s of silence
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
  auto write = [&](const Bytes& b) { ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size())); };
  auto readReply = [&] {
    Bytes got;
    std::uint8_t buf[64];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
    return got;
  };

  Bytes bad = encodeRequest(0x11, cmd::kOpenFiscalReceipt, Bytes{1, 1});
  // Flipping one bit in the checksum byte, which sits just before the end byte, makes the printer
  // reply with the bad-checksum bit and not open the receipt.
  bad[bad.size() - 2] ^= 0x01;
  write(bad);
  auto reply = decodeReply(readReply());
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->status[bit::kBadChecksum.byte] & bit::kBadChecksum.mask);
  EXPECT_FALSE(printer().state().openReceipt) << "not executed";

  // A frame cut short is dropped after half a second of silence; the next is answered.
  const Bytes good = encodeRequest(0x12, cmd::kStatus, {});
  write(Bytes(good.begin(), good.begin() + 3));
  // 700 ms is longer than the half-second limit, so the three bytes are dropped before the whole
  // frame arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  write(good);
  reply = decodeReply(readReply());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->seq, 0x12);

  // A frame may arrive in pieces with short gaps.
  write(Bytes(good.begin(), good.begin() + 4));
  // 100 ms is below that limit, so the two pieces join into one frame.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  write(Bytes(good.begin() + 4, good.end()));
  EXPECT_TRUE(decodeReply(readReply()));
  close(fd);
}

// The two slow cases: each waits out the library's 6-second time-out.
TEST_F(Library, SilentPrinterGivesNoReplyAndDoesNothing) {
  // With NoReply the printer neither answers nor carries out the command, so the state query shows
  // no receipt.
  printer().injectReplyFault(ReplyFault::NoReply);
  EXPECT_EQ(send(7, "\x01\x01"), KORDAL_ERR_NO_REPLY);
  ASSERT_EQ(send(2), KORDAL_OK);
  EXPECT_EQ(text(), "0,0,0,0,0,");
}

TEST_F(Library, LostReplyLeavesTheCommandDone) {
  ASSERT_EQ(send(7, "\x01\x01"), KORDAL_OK);
  // LoseReply carries out the sale but drops its reply, so the library reports no reply while the
  // receipt still gains the line.
  printer().injectReplyFault(ReplyFault::LoseReply);
  clearBuffers();
  EXPECT_EQ(VanzareAfisareMarfa(kPort, "A", 'A', "1", "+300", "          ", data, status),
            KORDAL_ERR_NO_REPLY);
  ASSERT_EQ(send(2), KORDAL_OK);
  EXPECT_EQ(text(), "1,1,300,0,1,") << "the sale was registered although its reply was lost";
}

}  // namespace
}  // namespace fpsim
