// Sales from VANZARI.TXT to BON.TXT through the real library and the virtual
// printer, judged by what the printer recorded, not by the bridge's own view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_on_printer.h"
#include "exchange/periodic_request.h"
#include "exchange/receipt.h"
#include "exchange/sale_record.h"
#include "core/receipt_rules.h"

#include <cstdio>
#include "fpsim/printer.h"

namespace veltar::testing {
namespace {

// One sold line as the printer recorded it. In the expected data a quantity of 2 reaches the
// printer as 2'000'000 millionths. A line with quantity -2 is recorded as 2'000'000 with negative
// set.
struct ExpectedLine {
    std::string name;
    // In the split case, a quantity of 45000 reaches the printer as three portions of 20000, 20000
    // and 5000 units. So 45000 written in the file is expected as 20'000'000'000, 20'000'000'000
    // and 5'000'000'000.
    int64_t quantityMillionths;
    int64_t unitPrice;
    bool negative;
    // Hundredths of a percent: -10 in the file is expected as -1000, and only the first portion of
    // a split quantity carries it.
    int percentHundredths;
    char group;
};

// A markup or discount the printer recorded after all the lines. In the expected data the ',' form
// gives percentage true with 10 recorded as 1000 hundredths. The ':' form gives an amount as
// written, -5.
struct ExpectedAdjustment {
    char group;
    bool percentage;
    int64_t amountOrHundredths;
};

// One sale as files, and the single receipt the printer must close for it. Lines, adjustments and
// payments are compared in order.
struct SaleCase {
    const char* name;
    std::string sale;         // VANZARI.TXT
    std::string description;  // DESCRIERE.TXT, when not empty
    std::vector<ExpectedLine> lines;
    std::vector<ExpectedAdjustment> adjustments;
    // Payment mode letter and amount, in the printer's order. With no '$' line the whole total
    // goes to 'C': 4 × 6 = 24. With "$ N 10" on that sale, N takes 10 and C the remaining 14.
    std::vector<std::pair<char, int64_t>> payments;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const SaleCase& c, std::ostream* out) { *out << c.name; }

const std::vector<SaleCase>& SaleCases() {
    // Each sale line is name, quantity, unit price and group, separated by tabs and ending in
    // "\t\r\n". A '$' line gives payment mode and amount pairs, and a '%' line an adjustment. The
    // description case has fifteen lines with the third empty, and expects only the first eleven
    // printed.
    static const std::vector<SaleCase> cases = {
        {"Plain",
         "PAINE\t2\t3\tA\t\r\nLAPTE\t1\t10\tB\t\r\n$\tC\t20\t\r\n",
         "",
         {{"PAINE", 2'000'000, 3, false, 0, 'A'}, {"LAPTE", 1'000'000, 10, false, 0, 'B'}},
         {},
         {{'C', 20}}},
        {"SplitQuantityCarriesThePercentageOnItsFirstPortion",
         "APA\t45000\t1\tB\t-10\t\r\n$\tC\t50000\t\r\n",
         "",
         {{"APA", 20'000'000'000, 1, false, -1000, 'B'},
          {"APA", 20'000'000'000, 1, false, 0, 'B'},
          {"APA", 5'000'000'000, 1, false, 0, 'B'}},
         {},
         {{'C', 50000}}},
        {"NegativeLineAndZeroQuantity",
         "PAINE\t3\t5\tA\t\r\nPAINE\t-2\t5\tA\t\r\nNIMIC\t0\t7\tA\t\r\n$\tC\t5\t\r\n",
         "",
         {{"PAINE", 3'000'000, 5, false, 0, 'A'}, {"PAINE", 2'000'000, 5, true, 0, 'A'}},
         {},
         {{'C', 5}}},
        {"MarkupsAndDiscountsAfterAllLines",
         "%\t,\t10\tA\t\r\nPAINE\t1\t100\tA\t\r\n%\t:\t-5\tb\t\r\nAPA\t1\t50\tB\t\r\n"
         "$\tC\t200\t\r\n",
         "",
         {{"PAINE", 1'000'000, 100, false, 0, 'A'}, {"APA", 1'000'000, 50, false, 0, 'B'}},
         {{'A', true, 1000}, {'A', false, -5}},
         {{'C', 200}}},
        {"TwoPayments",
         "PAINE\t7\t10\tA\t\r\n$\tC\t50\tA\t20\t\r\n",
         "",
         {{"PAINE", 7'000'000, 10, false, 0, 'A'}},
         {},
         {{'C', 50}, {'A', 20}}},
        {"NoPaymentLinePaysTheRestInCash",
         "PAINE\t4\t6\tA\t\r\n",
         "",
         {{"PAINE", 4'000'000, 6, false, 0, 'A'}},
         {},
         {{'C', 24}}},
        {"PartPaymentAndTheRestInCash",
         "PAINE\t4\t6\tA\t\r\n$\tN\t10\t\r\n",
         "",
         {{"PAINE", 4'000'000, 6, false, 0, 'A'}},
         {},
         {{'N', 10}, {'C', 14}}},
        {"DescriptionOfFifteenLinesPrintsEleven",
         "PAINE\t1\t3\tA\t\r\n$\tC\t3\t\r\n",
         "D01\r\nD02\r\n\r\nD04\r\nD05\r\nD06\r\nD07\r\nD08\r\nD09\r\nD10\r\nD11\r\nD12\r\n"
         "D13\r\nD14\r\nD15\r\n",
         {{"PAINE", 1'000'000, 3, false, 0, 'A'}},
         {},
         {{'C', 3}}},
    };
    return cases;
}

class SaleEndToEnd : public BridgeOnPrinter, public ::testing::WithParamInterface<SaleCase> {};

// The description is written before the sale, and a single polling tick must carry the whole sale
// through to a closed receipt and the answer file.
TEST_P(SaleEndToEnd, PrintsTheReceiptOnceAndAnswersWithItsNumber) {
    const SaleCase& c = GetParam();
    // An empty description stands for no DESCRIERE.TXT at all, so those cases test a sale alone.
    if (!c.description.empty()) put(request_file::kDescription, c.description);
    put(request_file::kSale, c.sale);

    PollingTick(ctx());

    const std::vector<fpsim::ClosedReceipt> closed = printer().closedReceipts();
    // Exactly one receipt may close. On failure the open message boxes are printed, since they say
    // why the bridge stopped.
    ASSERT_EQ(closed.size(), 1u) << ::testing::PrintToString(bridge().ui.boxTexts());
    const fpsim::ClosedReceipt& r = closed[0];
    // ASSERT rather than EXPECT, so the loop below never indexes past the recorded lines.
    ASSERT_EQ(r.lines.size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        // Numbers the line from 1 in any failure message inside this iteration.
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_EQ(r.lines[i].name, c.lines[i].name);
        EXPECT_EQ(r.lines[i].quantityMillionths, c.lines[i].quantityMillionths);
        EXPECT_EQ(r.lines[i].unitPrice, c.lines[i].unitPrice);
        EXPECT_EQ(r.lines[i].negative, c.lines[i].negative);
        EXPECT_EQ(r.lines[i].percentHundredths, c.lines[i].percentHundredths);
        EXPECT_EQ(r.lines[i].group, c.lines[i].group);
    }
    ASSERT_EQ(r.adjustments.size(), c.adjustments.size());
    for (std::size_t i = 0; i < c.adjustments.size(); ++i) {
        EXPECT_EQ(r.adjustments[i].group, c.adjustments[i].group);
        EXPECT_EQ(r.adjustments[i].percentage, c.adjustments[i].percentage);
        EXPECT_EQ(r.adjustments[i].amountOrHundredths, c.adjustments[i].amountOrHundredths);
    }
    // Flattened into pairs so one comparison checks modes, amounts and their order together.
    std::vector<std::pair<char, int64_t>> payments;
    for (const fpsim::Payment& p : r.payments) payments.emplace_back(p.mode, p.amount);
    EXPECT_EQ(payments, c.payments);

    // The answer holds the closed receipt's number between a leading space and "\t\r\n"; receipt
    // 12 would give " 12\t\r\n".
    EXPECT_EQ(read(response_file::kReceiptNumber), " " + std::to_string(r.number) + "\t\r\n");
    // After a finished sale the request, the description and the sale record are all gone.
    EXPECT_FALSE(has(request_file::kSale));
    EXPECT_FALSE(has(request_file::kDescription));
    EXPECT_FALSE(has(kSaleRecordFile));
    // Polling stays on and no box is left open, so the till can take the next request.
    EXPECT_TRUE(bridge().ui.timerOn);
    EXPECT_TRUE(bridge().ui.boxes.empty()) << ::testing::PrintToString(bridge().ui.boxTexts());
    // With fifteen description lines only eleven reach the roll: D11 appears and D12 does not.
    if (!c.description.empty()) {
        const std::string roll = printer().journal();
        EXPECT_NE(roll.find("D11"), std::string::npos);
        EXPECT_EQ(roll.find("D12"), std::string::npos);
    }
}

// Test names come from the case names, so each must stay a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Sales, SaleEndToEnd, ::testing::ValuesIn(SaleCases()),
                         [](const auto& info) { return std::string(info.param.name); });

using SaleOnPrinter = BridgeOnPrinter;

// The journal must show the shop header, then the description, then the sold line, then the
// footer.
TEST_F(SaleOnPrinter, RollShowsHeaderDescriptionAndFooterInOrder) {
    put(request_file::kDescription, "PRIMA\r\n\r\nA TREIA\r\n");
    put(request_file::kSale, "PAINE\t1\t3\tA\t\r\n$\tC\t3\t\r\n");
    PollingTick(ctx());

    const std::string roll = printer().journal();
    const std::size_t header = roll.find("MAGAZIN DE PROBA");
    // A description line is padded to 40 columns: "PRIMA" and 35 spaces.
    const std::size_t first = roll.find("PRIMA" + std::string(35, ' '));
    // The empty second description line shows as 40 spaces. The search starts past the first
    // line's 40 columns, so the padding of "PRIMA" cannot match.
    const std::size_t blank = roll.find(std::string(40, ' '), first + 40);
    const std::size_t third = roll.find("A TREIA");
    const std::size_t line = roll.find("PAINE");
    const std::size_t footer = roll.find("VA MULTUMIM");
    ASSERT_NE(header, std::string::npos) << roll;
    ASSERT_NE(first, std::string::npos) << roll;
    ASSERT_NE(blank, std::string::npos) << roll;
    ASSERT_NE(footer, std::string::npos) << roll;
    EXPECT_LT(header, first);
    EXPECT_LT(first, blank);
    EXPECT_LT(blank, third);
    EXPECT_LT(third, line);
    EXPECT_LT(line, footer);
}

// Three sales in one run: each answer file carries the number of the receipt just closed.
TEST_F(SaleOnPrinter, ConsecutiveSalesGetConsecutiveNumbers) {
    for (int sale = 1; sale <= 3; ++sale) {
        put(request_file::kSale, "PAINE\t1\t3\tA\t\r\n");
        PollingTick(ctx());
        const auto closed = printer().closedReceipts();
        ASSERT_EQ(closed.size(), static_cast<std::size_t>(sale));
        EXPECT_EQ(read(response_file::kReceiptNumber),
                  " " + std::to_string(closed.back().number) + "\t\r\n");
    }
}

// With the printer's 24-hour condition set, nothing is opened or printed. The sale file is kept,
// polling is turned off and the one box gives the reason.
TEST_F(SaleOnPrinter, After24HoursNothingIsPrintedAndTheSaleWaits) {
    printer().setCondition(fpsim::Condition::Day24HoursPassed, true);
    put(request_file::kSale, "PAINE\t1\t3\tA\t\r\n");
    PollingTick(ctx());

    EXPECT_TRUE(printer().closedReceipts().empty());
    EXPECT_FALSE(printer().state().openReceipt.has_value());
    EXPECT_TRUE(has(request_file::kSale));
    EXPECT_FALSE(bridge().ui.timerOn);
    EXPECT_EQ(bridge().ui.boxTexts(),
              std::vector<std::string>{"Au trecut 24 de ore de la primul bon fiscal. "});
}

// With paper out from the start, the state check keeps refusing.
TEST_F(SaleOnPrinter, APrinterThatRefusesAtOnceDoesNotMakeTheTillSpin) {
    // Every turn back to the state check waits a second; then the sale is
    // left for the next tick, kept whole, with the reason in ERR.TXT.
    put(request_file::kSale, "PAINE\t1\t3\tA\t\r\n");
    printer().setCondition(fpsim::Condition::PaperOut, true);
    PollingTick(ctx());

    EXPECT_TRUE(printer().closedReceipts().empty());
    EXPECT_TRUE(has(request_file::kSale));
    EXPECT_TRUE(bridge().ui.timerOn);
    EXPECT_NE(read("ERR.TXT").find("Vanzarea nu s-a putut finaliza"), std::string::npos);
    const std::vector<int>& waits = bridge().ui.waits;
    // At least thirty waits, each of 1000 ms, before the sale is given up for this tick.
    EXPECT_GE(waits.size(), 30u);
    for (int w : waits) EXPECT_EQ(w, 1000);

    // The paper is back: the next tick prints the sale once.
    printer().setCondition(fpsim::Condition::PaperOut, false);
    // With the paper back, the very next tick prints the kept sale exactly once and removes it.
    PollingTick(ctx());
    EXPECT_EQ(printer().closedReceipts().size(), 1u);
    EXPECT_FALSE(has(request_file::kSale));
}

// The identity answer against what the printer recorded of the receipt.
void ExpectIdentityOf(const std::string& bonid, const fpsim::ClosedReceipt& r,
                      const std::string& request, uint32_t lastZ, const std::string& buyer) {
    // The identity file must parse. Its request field is the FNV-1a hex of the exact sale text,
    // and its receipt field is the printer's receipt number.
    const std::optional<ReceiptIdentity> id = ParseReceiptIdentity(bonid);
    ASSERT_TRUE(id) << bonid;
    EXPECT_EQ(id->request, Fnv1aHex(request));
    EXPECT_EQ(id->receipt, r.number);
    EXPECT_EQ(id->fiscalSeries, "AB");
    EXPECT_EQ(id->fiscalCode, "RO123");
    // 32 bytes hold the 19 characters of "YYYY-MM-DDTHH:MM:SS" and the terminator.
    char closed[32];
    std::snprintf(closed, sizeof closed, "%04d-%02d-%02dT%02d:%02d:%02d", r.closed.year,
                  r.closed.month, r.closed.day, r.closed.hour, r.closed.minute, r.closed.second);
    EXPECT_EQ(id->printedAt, closed);
    // The identity carries the number of the day-end report still to come: lastZ 0 gives 1, lastZ
    // 1 gives 2.
    EXPECT_EQ(id->zNumber, static_cast<int64_t>(lastZ) + 1);
    EXPECT_EQ(id->buyerTaxCode, buyer);
}

// The file's "ro 14399840" is printed and answered as "RO14399840", once, between the header and
// the first line.
TEST_F(SaleOnPrinter, TheBuyersCodeIsPrintedUnderTheHeaderAndTheIdentityAnswersTheReceipt) {
    const std::string sale = "PAINE\t1\t3\tA\t\r\n$\tC\t3\t\r\n";
    put(kBuyerTaxCodeFile, "ro 14399840\r\n");
    put(request_file::kSale, sale);
    PollingTick(ctx());

    const std::vector<fpsim::ClosedReceipt> closed = printer().closedReceipts();
    ASSERT_EQ(closed.size(), 1u) << ::testing::PrintToString(bridge().ui.boxTexts());
    const std::string roll = printer().journal();
    const std::size_t header = roll.find("MAGAZIN DE PROBA");
    const std::size_t buyer = roll.find("CIF CUMPARATOR: RO14399840");
    const std::size_t line = roll.find("PAINE");
    ASSERT_NE(buyer, std::string::npos) << roll;
    EXPECT_LT(header, buyer);
    EXPECT_LT(buyer, line);
    // Searching again from just after the first hit proves the buyer's line is printed only once.
    EXPECT_EQ(roll.find("CIF CUMPARATOR", buyer + 1), std::string::npos) << "printed once";
    ExpectIdentityOf(read(kReceiptIdentityFile), closed[0], sale, 0, "RO14399840");
    // The buyer's code file is consumed along with the sale, so it cannot carry over to the next
    // one.
    EXPECT_FALSE(has(kBuyerTaxCodeFile));

    // After a restart and a day-end report the printer's part is read again
    // and the next report's number moves on; a sale without a code has none.
    const std::string next = "APA\t1\t2\tB\t\r\n";
    // A day-end report, then a fresh run, so the report count has to be read from the printer
    // again.
    put(request_file::kDayEndReport, "");
    PollingTick(ctx());
    newRun();
    put(request_file::kSale, next);
    PollingTick(ctx());
    ASSERT_EQ(printer().closedReceipts().size(), 2u);
    // lastZ 1 here expects report number 2, and an empty buyer field for the sale without a code
    // file.
    ExpectIdentityOf(read(kReceiptIdentityFile), printer().closedReceipts()[1], next, 1, "");
}

// The code differs from the good one in its last digit and fails the check digit. Nothing is sent
// to the printer, and HandleSale still returns Continue.
TEST_F(SaleOnPrinter, ABadBuyersCodeRefusesTheSaleBeforeAnythingIsSent) {
    put(kBuyerTaxCodeFile, "RO14399841\r\n");
    put(request_file::kSale, "PAINE\t1\t3\tA\t\r\n");
    const uint64_t before = printer().requestCount();
    // Refused, not the end of the program: the file stays for correction.
    EXPECT_EQ(HandleSale(ctx()), TickFlow::Continue);
    EXPECT_EQ(printer().requestCount(), before) << "not even the drawer";
    EXPECT_TRUE(has(request_file::kSale));
    // ERR.TXT names the code file and the check digit as the reason, and the sale file stays for
    // correction.
    EXPECT_NE(read(kErrorFile).find("CIF.TXT"), std::string::npos) << read(kErrorFile);
    EXPECT_NE(read(kErrorFile).find("cifra de control"), std::string::npos);
}

TEST_F(SaleOnPrinter, ASaleFinishedAfterARestartAnswersTheSameIdentity) {
    // How many exchanges a sale with a buyer's code takes in a fresh run.
    const std::string first = "PAINE\t1\t3\tA\t\r\n";
    put(kBuyerTaxCodeFile, "14399840\r\n");
    put(request_file::kSale, first);
    // A first full run, from which the number of printer exchanges a sale with a buyer's code
    // needs is read.
    stopping_.stopAfter(0);
    PollingTick(ctx());
    const int exchanges = stopping_.exchanges();
    ASSERT_EQ(printer().closedReceipts().size(), 1u);

    // The next one is stopped right after its close, before the count that
    // would have told the bridge so, and finished by the next run.
    const std::string second = "LAPTE\t1\t7\tB\t\r\n";
    newRun();
    put(kBuyerTaxCodeFile, "14399840\r\n");
    put(request_file::kSale, second);
    // The second sale is stopped one exchange short of that count, after its receipt has closed.
    stopping_.stopAfter(exchanges - 1);
    EXPECT_THROW(PollingTick(ctx()), ProgramStopped);
    ASSERT_EQ(printer().closedReceipts().size(), 2u);
    // The printer has closed the receipt, yet the sale file is still there for the next run.
    EXPECT_TRUE(has(request_file::kSale));
    newRun();
    runUntilSaleDone();
    // The resumed run must not print again. It answers with the second receipt, and the code kept
    // as written, "14399840".
    ASSERT_EQ(printer().closedReceipts().size(), 2u) << "printed once";
    ExpectIdentityOf(read(kReceiptIdentityFile), printer().closedReceipts()[1], second, 0,
                     "14399840");
}

using ReportOnPrinter = BridgeOnPrinter;

// Each request gets an answer file: "0\r\n" when printed, or "1", a tab and the reason when
// refused. A request without a type field prints the summary report.
TEST_F(ReportOnPrinter, ThePeriodicReportRequestPrintsOrSaysWhyNot) {
    const struct {
        const char* request;
        const char* answer;  // the start of RSPPER.TXT
        const char* printed;  // what the roll shows; nullptr: nothing
    } cases[] = {
        {"01.03.2026\t31.03.2026\tD\t\r\n", "0\r\n", "RAPORT MF DETALIAT"},
        {"01.03.2026\t02.03.2026\r\n", "0\r\n", "RAPORT MF SUMAR"},
        {"31.03.2026\t01.03.2026\tS\t\r\n", "1\tFisierul RAPPER.TXT: Data de sfarsit este inaintea", nullptr},
        {"31.02.2026\t01.03.2026\r\n", "1\tFisierul RAPPER.TXT: Data de inceput nu este valida", nullptr},
        {"01.03.2026\t02.03.2026\tX\r\n", "1\tFisierul RAPPER.TXT: Tipul raportului", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // The roll's length before this request, so that only what this request printed is
        // compared.
        const std::size_t rollBefore = printer().journal().size();
        put(kPeriodicReportRequest, c.request);
        PollingTick(ctx());
        // rfind with position 0 tests that the answer starts with the expected text.
        EXPECT_EQ(read(kPeriodicReportAnswer).rfind(c.answer, 0), 0u) << read(kPeriodicReportAnswer);
        EXPECT_FALSE(has(kPeriodicReportRequest));
        const std::string printed = printer().journal().substr(rollBefore);
        if (c.printed) {
            EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        } else {
            EXPECT_TRUE(printed.empty()) << printed;
            // A refused request also leaves the same reason at the start of ERR.TXT.
            EXPECT_EQ(read(kErrorFile).rfind("Fisierul RAPPER.TXT", 0), 0u);
        }
    }
}


// The bridge totals the receipt as the printer will before opening it. At
// the printer's own rounding edges a sale it would take prints, and one it
// would refuse is refused with nothing printed; either way a good sale after
// it prints exactly once (so no receipt was left open).
TEST_F(SaleOnPrinter, TotalsAtThePrintersRoundingEdges) {
    const struct {
        const char* name;
        std::string sale;
        bool prints;
        std::string reason;  // the start of ERR.TXT when refused
    } cases[] = {
        {"a group total of exactly 0",
         "PAINE\t1\t100\tA\t\r\nAPA\t1\t50\tB\t\r\n%\t:\t-100\tA\t\r\n$\tC\t50\t\r\n", true, ""},
        {"a percentage discount that rounds to a group total of 0",
         "PAINE\t1\t1\tA\t\r\nAPA\t1\t100\tB\t\r\n%\t,\t-0.99\tA\t\r\n", true, ""},
        {"a percentage discount that rounds to 1 unit below 0",
         "PAINE\t1\t1\tA\t\r\nAPA\t1\t100\tB\t\r\n%\t,\t-1.49\tA\t\r\n", false,
         "Unul din totalizatoarele de TVA este negativ."},
        {"a discount in a group with no sale",
         "APA\t2\t10\tB\t\r\n%\t,\t-5\tA\t\r\n$\tC\t20\t\r\n", false,
         "Reducere pe grupa A, in care nu s-a vandut nimic"},
        {"a negative subtotal", "APA\t-1\t10\tB\t\r\n", false, "Subtotal negativ."},
    };
    // A plain sale in group C, used after each case to show that no receipt was left open.
    const std::string good = "LAPTE\t1\t7\tC\t\r\n$\tC\t7\t\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world per case, so receipt counts start again from zero.
        freshWorld(fpsim::PowerLossPolicy::KeepReceipt);
        put(request_file::kSale, c.sale);
        PollingTick(ctx());
        EXPECT_FALSE(ctx().exchange.programEnded);
        EXPECT_EQ(printer().closedReceipts().size(), c.prints ? 1u : 0u)
            << read(kErrorFile);
        if (!c.prints) {
            EXPECT_TRUE(has(request_file::kSale));
            EXPECT_EQ(read(kErrorFile).rfind(c.reason, 0), 0u) << read(kErrorFile);
            // The status file names the request the bridge refused.
            EXPECT_NE(read(kStatusFile).find("refused_request=VANZARI.TXT"), std::string::npos);
            // Untaken while unchanged.
            PollingTick(ctx());
            EXPECT_EQ(printer().closedReceipts().size(), 0u);
            EXPECT_TRUE(has(request_file::kSale));
            // Moving it aside frees the name, so the good sale can be written as VANZARI.TXT.
            fs::rename(dir_ / request_file::kSale, dir_ / "VANZARI.BAD");
        }
        put(request_file::kSale, good);
        PollingTick(ctx());
        EXPECT_FALSE(has(request_file::kSale));
        // The good sale prints exactly once after a printed case or a refused one.
        EXPECT_EQ(printer().closedReceipts().size(), c.prints ? 2u : 1u);
    }
}

// The printer refuses the total after all (a rule the bridge does not know):
// the bridge goes on, a restart does not resume into the same refusal, no
// sale goes onto the open receipt, and after the printer's power cycle the
// next sale prints.
TEST_F(SaleOnPrinter, ATotalRefusedMidReceiptWaitsForThePrintersPowerCycle) {
    // With this policy a power loss drops the open receipt, which is what lets the power cycle
    // below end the refusal.
    freshWorld(fpsim::PowerLossPolicy::LoseReceipt);
    // A control line returns an empty string when the simulator accepts it.
    ASSERT_EQ(fpsim::applyControlLine(printer(), "total-refusal on"), "");
    put(request_file::kSale, "PAINE\t2\t3\tA\t\r\n$\tC\t6\t\r\n");
    PollingTick(ctx());
    EXPECT_FALSE(ctx().exchange.programEnded);
    EXPECT_TRUE(has(request_file::kSale));
    const std::string cancel = "Opriti si apoi reporniti imprimanta pentru a anula bonul curent";
    EXPECT_NE(read(kErrorFile).find(cancel), std::string::npos) << read(kErrorFile);
    EXPECT_NE(read(kStatusFile).find(cancel), std::string::npos);
    // The status shows the fiscal receipt left open by the refused total.
    EXPECT_NE(read(kStatusFile).find("receipt_open=fiscal"), std::string::npos);
    // The roll as it stands now, so it can be shown later that nothing more was printed onto the
    // open receipt.
    const std::string roll = printer().journal();

    // A restart takes neither the refused sale nor a corrected one onto the
    // open receipt.
    newRun();
    // The first tick of the new run must not resume into the refused sale.
    PollingTick(ctx());
    fs::rename(dir_ / request_file::kSale, dir_ / "VANZARI.BAD");
    put(request_file::kSale, "PAINE\t2\t3\tA\t\r\n$\tC\t10\t\r\n");
    PollingTick(ctx());
    PollingTick(ctx());
    // Two ticks with a corrected sale waiting leave the roll exactly as it was.
    EXPECT_EQ(printer().journal(), roll);
    EXPECT_TRUE(has(request_file::kSale));
    EXPECT_FALSE(ctx().exchange.programEnded);

    // The power cycle cancels the receipt; trading goes on.
    ASSERT_EQ(fpsim::applyControlLine(printer(), "total-refusal off"), "");
    // The power cycle cancels the open receipt on the printer.
    ASSERT_EQ(fpsim::applyControlLine(printer(), "power-fail"), "");
    // The next tick prints the waiting corrected sale as the only closed receipt and leaves no
    // sale record behind.
    PollingTick(ctx());
    EXPECT_FALSE(has(request_file::kSale));
    ASSERT_EQ(printer().closedReceipts().size(), 1u);
    EXPECT_FALSE(has(kSaleRecordFile));
}


// Paper out in the middle of a sale: while the box about it is up, STARE.TXT
// already says so (and the tray with it); once the paper is back, the sale
// goes on and the next publication clears it.
TEST_F(SaleOnPrinter, StatusFollowsThePrinterWhileABoxIsOpen) {
    put(request_file::kSale, "PAINE\t2\t3\tA\t\r\n$\tC\t6\t\r\n");
    ASSERT_EQ(fpsim::applyControlLine(printer(), "paper-out on"), "");
    std::vector<std::string> seen;
    // Runs inside the box's event loop. It records STARE.TXT while a box is up, then puts the
    // paper back so the sale can go on.
    bridge().ui.whileOpen = [&] {
        if (bridge().ui.boxes.empty()) return;
        seen.push_back(read(kStatusFile));
        fpsim::applyControlLine(printer(), "paper-out off");
    };
    runUntilSaleDone(3);
    ASSERT_FALSE(seen.empty());
    // The first status seen during the box already reports the paper out, both as paper state and
    // as an error.
    EXPECT_NE(seen.front().find("paper=out\r\n"), std::string::npos) << seen.front();
    EXPECT_NE(seen.front().find("errors=paper_out"), std::string::npos);
    EXPECT_EQ(printer().closedReceipts().size(), 1u);
    // After the sale closes, the status published last reports the paper as ok again.
    EXPECT_NE(read(kStatusFile).find("paper=ok\r\n"), std::string::npos);
}

}  // namespace
}  // namespace veltar::testing
