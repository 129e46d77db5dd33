// The checks before trading: every outcome of the sequence (error file,
// boxes, polling timer, end of the program) and the reading of TVA.TXT
// against the printer's rates.
#include "exchange/prechecks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "command/codes.h"
#include "exchange_test.h"

namespace veltar {
namespace {

using testing::Accepted;
using testing::Box;
using testing::Bytes;
using testing::Failed;
using testing::LogEntry;
using testing::Status;
using testing::kNoReplyText;

// Caption of the boxes shown by the VAT file checks, set as the program title in SetUp.
constexpr const char* kTitle = "MAGAZIN";
// The name under which the VAT file is put in the file doubles.
constexpr const char* kVat = "TVA.TXT";

// This text and the ones below are compared byte for byte with what the checks write and show,
// leading and trailing spaces included.
const std::string kNoVatFile = "Fisierul TVA.TXT nu exista!";
const std::string kEmptyVatFile =
    "Fisierul TVA.TXT este vid. Scrieti cele 4 cotele TVA separate prin TAB (09h) si lansati "
    "inca o data programul! ";
const std::string kMalformedVatFile =
    " Fisiertul TVA.TXT contine erori de structura! Tranzactiile nu se pot efectua !";
const std::string kRatesDiffer =
    "Atentie! Cotele de TVA din imprimanta nu corespund cu cotele transmise in fisierul "
    "TVA.TXT. Tranzactiile nu se pot efectua.!";
const std::string kDateLost =
    "Data si ora nedeterminate dupa ultima stergere RAM! Setati data/ora din ecranul de service!";

// The reply of command 15: whole percent, ".", hundredths, "," for each group.
std::string Rates(std::array<int, 8> values) {
    std::string data;
    for (std::size_t k = 0; k < 4; ++k) {
        data += Bytes({values[2 * k], '.', values[2 * k + 1], ','});
    }
    return data;
}

// Used as opaque leu replies. The money-state test shows that this one leaves the old leu (LeuGreu
// 0, no decimals, factor 1) and that kLeuNew gives the redenominated leu (LeuGreu 1, two decimals,
// factor 10000).
const std::string kLeuOld = Bytes({0xFF});
const std::string kLeuNew = Bytes({0x00, 0x00, 0x00, 0x12, 0x30, 0x06, 0x05, 0x00, 0x07});

// Fixture whose defaults pass every check, so each case changes only the one thing it is about.
class PrechecksTest : public testing::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        ctx.settings.Titlu = kTitle;
        // A printer that may trade, counting in the old leu, with the file's rates.
        kordal.replyToCommand(command_code::kPrinterStatus, Accepted());
        kordal.replyToCommand(command_code::kReadLeuState, Accepted(kLeuOld));
        kordal.replyToCommand(command_code::kReadVatRates, Accepted(Rates({19, 0, 9, 0, 0, 0, 0, 0})));
        // Four TAB-ended rates that match the printer's 19, 9, 0, 0.
        Put(kVat, "19\t9\t0\t0\t\r\n");
        // Polling was running (the checks again on activation), so that a
        // timer left alone can be told from one switched off.
        ui.timerOn = true;
    }

    // Stays means no port close and no quit; Ends means the main window was closed last;
    // EndsAtOnce means a quit without that close.
    enum class End { Stays, Ends, EndsAtOnce };

    // Any close or quit counts as an end. After that, exactly one close of kComPort and exactly
    // one quit are required, so a close without a quit, or a quit without a close, also fails the
    // test. Whether the last window event closed the main window tells Ends from EndsAtOnce.
    End HowItEnded() const {
        const auto closes = kordal.callsTo("InchidePort");
        if (closes.empty() && ui.quitCalls == 0) return End::Stays;
        EXPECT_EQ(closes.size(), 1u);
        if (!closes.empty()) {
            EXPECT_EQ(closes[0].port, kComPort);
        }
        EXPECT_EQ(ui.quitCalls, 1);
        const bool windowClosed =
            !ui.windowEvents.empty() &&
            ui.windowEvents.back() ==
                testing::ScriptedWindowServices::WindowEvent{
                    testing::ScriptedWindowServices::WindowEvent::Kind::Close, Window::Main};
        return windowClosed ? End::Ends : End::EndsAtOnce;
    }
};

// One cause in the startup sequence, with everything it must leave behind. The end is an int
// because End sits in the fixture's protected section and cannot be named at this scope.
struct Outcome {
    const char* cause;
    std::function<void(testing::TestDoubles&)> arrange;
    std::string errorFile;  // empty: ERR.TXT not written
    std::vector<Box> boxes;
    // Each switch of the polling timer, in order; empty means the timer was never touched.
    std::vector<bool> timerSwitches;
    int end;  // PrechecksTest::End
};

class VerificariPornireOutcome : public PrechecksTest,
                                 public ::testing::WithParamInterface<Outcome> {};

TEST_P(VerificariPornireOutcome, EndsAsItsFirstCauseSays) {
    const Outcome& c = GetParam();
    // Changes the fixture's defaults before the run, through the doubles the fixture itself is.
    c.arrange(*this);

    VerificariPornire(ctx);

    // An empty expected errorFile stands for no ERR.TXT written; a written file holds the message
    // plus CRLF.
    EXPECT_EQ(files.content(kErrorFile), c.errorFile.empty() ? "" : c.errorFile + "\r\n");
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(ui.timerSwitches, c.timerSwitches);
    // Compared as an int against the constants below.
    EXPECT_EQ(static_cast<int>(HowItEnded()), c.end);
}

// Same order as End, so the casts compare correctly.
constexpr int kStays = 0, kEnds = 1, kEndsAtOnce = 2;
const char* const kRutina = kTitleRutinaVerificare;
const char* const kVeltar = kTitleVeltarSpaced;
// Builds an arrange step that has the status query accepted with these status bytes. The bytes are
// captured by value so that the step outlives its argument.
auto Status14(std::string status) {
    return [status](testing::TestDoubles& t) {
        t.kordal.replyToCommand(command_code::kPrinterStatus, Accepted("", status));
    };
}

// One row per cause. Each row's expectations pin down what the sequence has done when it stops at
// that cause, and the test is named after the cause.
INSTANTIATE_TEST_SUITE_P(
    Causes, VerificariPornireOutcome,
    ::testing::Values(
        Outcome{"StatusQueryFails",
                [](testing::TestDoubles& t) {
                    // With no reply at all, the error text goes to ERR.TXT and to one box, and the
                    // timer is left as it was.
                    t.kordal.replyToCommand(command_code::kPrinterStatus,
                                            Failed(library_result::kNoReply));
                },
                kNoReplyText, {{kNoReplyText, kRutina, Icon::Information}}, {}, kStays},
        Outcome{"DateLost", Status14(Status({{4, 0x20}})), kDateLost,
                {{kDateLost, kRutina, Icon::Information}}, {}, kStays},
        // Reported together, the full memory alone is told.
        Outcome{"FiscalMemoryFull", Status14(Status({{6, 0x40}, {4, 0x01}})),
                "Memorie fiscala plina! Trebuie schimbata memoria fiscala.",
                {{"Memorie fiscala plina! Trebuie schimbata memoria fiscala. Chemati service-ul ",
                  kRutina, Icon::Information}},
                {false}, kStays},
        Outcome{"VatRatesInvalid", Status14(Status({{4, 0x01}})),
                "Cote TVA nevalide! Setati cotele din ecranul de SERVICE",
                {{"Cote TVA nevalide! Setati cotele din ecranul de SERVICE, apoi OPRITI si "
                  "REPORNITI programul.",
                  kRutina, Icon::Information}},
                {false}, kStays},
        Outcome{"FewRecordsOnlyWarns", Status14(Status({{6, 0x20}})), "",
                {{"Mai sunt mai putin de 60 de inregistari in memoria fiscala!", kRutina,
                  Icon::Information}},
                {true}, kStays},
        Outcome{"FewRecordsThenDisplayMissing", Status14(Status({{6, 0x24}})),
                "Lipsa display client ! Porniti sau cuplati la imprimanta display-ul client",
                {{"Mai sunt mai putin de 60 de inregistari in memoria fiscala!", kRutina,
                  Icon::Information},
                 {"Lipsa display client ! Porniti sau cuplati la imprimanta display-ul client, "
                  "apoi reporniti VELTAR 2000",
                  kVeltar, Icon::Error}},
                {}, kEnds},
        Outcome{"DayOlderThan24Hours", Status14(Status({{6, 0x01}})),
                "Au trecut 24 de ore de la primul bon fiscal. ",
                {{"Au trecut 24 de ore de la primul bon fiscal. \r\nTrebuie executat Inchidere Zi "
                  "(Raport Z)!",
                  kProgramTitle, Icon::None}},
                {false}, kStays},
        Outcome{"LeuReadFails",
                [](testing::TestDoubles& t) {
                    // When the leu read fails, two boxes appear, the read's own and the
                    // sequence's, and the program ends with its main window closed.
                    t.kordal.replyToCommand(command_code::kReadLeuState,
                                            Failed(library_result::kNoReply));
                },
                "Nu s-a putut da Citire Leu Greu! Verificati Imprimanta.",
                {{kNoReplyText, kTitleNorvade, Icon::Error},  // the read's own box
                 {"Nu s-a putut da Citire Leu Greu! Verificati Imprimanta. Programul trebuie "
                  "restartat!",
                  kProgramTitle, Icon::None}},
                {}, kEnds},
        Outcome{"VatFileMissing", [](testing::TestDoubles& t) { t.files.files.erase(kVat); },
                kNoVatFile, {{kNoVatFile, kVeltar, Icon::Error}}, {false}, kStays},
        Outcome{"VatFileEmpty", [](testing::TestDoubles& t) { t.files.files[kVat] = ""; }, kEmptyVatFile,
                {{kEmptyVatFile, kTitle, Icon::None}}, {false}, kStays},
        Outcome{"VatFileMalformed",
                [](testing::TestDoubles& t) { t.files.files[kVat] = "19\t9\t0\t0"; },
                kMalformedVatFile,
                {{kMalformedVatFile, kTitle, Icon::None}}, {}, kEndsAtOnce},
        Outcome{"ReadRatesFails",
                [](testing::TestDoubles& t) {
                    // A failed rate read, after the file was found well formed, ends the process
                    // at once.
                    t.kordal.replyToCommand(command_code::kReadVatRates,
                                            Failed(library_result::kNoReply));
                },
                kNoReplyText, {{kNoReplyText, kTitle, Icon::None}}, {}, kEndsAtOnce},
        Outcome{"RatesDiffer",
                [](testing::TestDoubles& t) { t.files.files[kVat] = "19\t9\t0\t5\t"; },
                kRatesDiffer,
                {{kRatesDiffer, kTitle, Icon::None}}, {false}, kStays},
        // The first tick runs at once and switches polling on.
        Outcome{"AllPass", [](testing::TestDoubles&) {}, "", {}, {true}, kStays}),
    [](const ::testing::TestParamInfo<Outcome>& info) { return std::string(info.param.cause); });

// With these two status flags set, the sequence sends only the status query and goes no further;
// the timer stays as SetUp left it.
TEST_F(PrechecksTest, AFailedStatusQueryRunsNoFurtherCheck) {
    kordal.replyToCommand(command_code::kPrinterStatus, Accepted("", Status({{4, 0x20}, {6, 0x40}})));
    VerificariPornire(ctx);
    EXPECT_EQ(kordal.commands(), std::vector<int32_t>{command_code::kPrinterStatus});
    EXPECT_TRUE(ui.timerOn);  // trading goes on as it was; at load it stays stopped
}

// Each case resets the money state and programEnded, which the previous run may have set, and
// scripts only the leu reply.
TEST_F(PrechecksTest, SetsTheMoneyStateFromThePrintersLeu) {
    const struct {
        std::string reply;
        testing::KordalReply leu;
        int leuGreu;
        int decimals;
        int64_t factor;
    } cases[] = {
        {"redenominated", Accepted(kLeuNew), 1, 2, 10000},
        {"old leu", Accepted(kLeuOld), 0, 0, 1},
        // A printer without the leu commands counts in the old leu.
        {"no leu commands", Accepted("", Status({{5, 0x04}})), 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ctx.money = MoneyState{};
        ctx.exchange.programEnded = false;
        kordal.replyToCommand(command_code::kReadLeuState, c.leu);
        VerificariPornire(ctx);
        EXPECT_EQ(ctx.money.LeuGreu, c.leuGreu);
        EXPECT_EQ(ctx.money.NrZecimale, c.decimals);
        EXPECT_EQ(ctx.money.FactorLeu, Amount::fromInt(c.factor));
    }
    // None of the three leu replies, including the one with only status flags, shows a box.
    EXPECT_TRUE(ui.boxes.empty());
}

// --- VerificaCoteTVA ---

TEST_F(PrechecksTest, ComparesTheFirstLineOfTheVatFileWithThePrinter) {
    // Only the first line of the file counts, and rates are read to four decimals with ties to
    // even. So 19.00005 rounds to 19.0000 and matches 19.00, 19.00015 rounds to 19.0002 and does
    // not match, and 19.001 is 19.0010 and does not match. Each field takes its leading number: "
    // 19%" is 19, "abc" is 0, "+5" is 5 and "-0" is 0.
    const struct {
        std::string file;
        std::array<int, 8> printer;
        bool equal;
    } cases[] = {
        {"19\t9\t0\t0\t", {19, 0, 9, 0, 0, 0, 0, 0}, true},
        {"19.00\t9.00\t0\t0\t\r\n", {19, 0, 9, 0, 0, 0, 0, 0}, true},
        {"19.001\t9\t0\t0\t", {19, 0, 9, 0, 0, 0, 0, 0}, false},
        {"19.00001\t9\t0\t0\t", {19, 0, 9, 0, 0, 0, 0, 0}, true},  // four decimals
        {"19.00005\t9\t0\t0\t", {19, 0, 9, 0, 0, 0, 0, 0}, true},  // halves to even
        {"19.00015\t9\t0\t0\t", {19, 0, 9, 0, 0, 0, 0, 0}, false},
        {"19\t\t0\t0\t", {19, 0, 0, 0, 0, 0, 0, 0}, true},  // two TABs: the empty rate is 0
        {"9.5\t24\t5\t0\tanything\r\n1\t1\t1\t1\t", {9, 50, 24, 0, 5, 0, 0, 0}, true},
        {" 19%\tabc\t+5\t-0\t", {19, 0, 0, 0, 5, 0, 0, 0}, true},  // the leading-number rule
        {"0\t9\t19\t0\t", {19, 0, 9, 0, 0, 0, 0, 0}, false},  // the order of the groups counts
        {"19\t9\t0\t0.01\t", {19, 0, 9, 0, 0, 0, 0, 1}, true},
    };
    // The fixture is reused across cases, so the boxes are cleared each time. A mismatch must not
    // end the program.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ui.boxes.clear();
        Put(kVat, c.file);
        kordal.replyToCommand(command_code::kReadVatRates, Accepted(Rates(c.printer)));
        EXPECT_EQ(VerificaCoteTVA(ctx), c.equal);
        const std::vector<Box> differ{{kRatesDiffer, kTitle, Icon::None}};
        EXPECT_EQ(Boxes(), c.equal ? std::vector<Box>() : differ);
        EXPECT_EQ(HowItEnded(), End::Stays);
    }
    // After the last case, both fourth rates hold 0.01, which is raw 100 on the printer side
    // (hundredths byte 1) and on the file side (0.01) alike.
    EXPECT_EQ(ctx.exchange.CoteTVAImp[3], Amount::fromRaw(100));
    EXPECT_EQ(ctx.exchange.CoteTVAFisier[3], Amount::fromRaw(100));
}

TEST_F(PrechecksTest, AVatFileWithoutItsFourTabsEndsTheProcess) {
    // Files whose first line lacks the four TABs: no trailing TAB, an empty first line before the
    // CRLF, and spaces instead of TABs.
    for (const std::string file : {"19\t9\t0\t0", "\r\n19\t9\t0\t0\t", "19 9 0 0"}) {
        SCOPED_TRACE(file);
        ui.boxes.clear();
        // The boxes, the quit count and the printer calls are reset, so each case is judged on its
        // own.
        ui.quitCalls = 0;
        kordal.calls.clear();
        Put(kVat, file);
        EXPECT_FALSE(VerificaCoteTVA(ctx));
        EXPECT_EQ(Boxes(), (std::vector<Box>{{kMalformedVatFile, kTitle, Icon::None}}));
        EXPECT_EQ(HowItEnded(), End::EndsAtOnce);
        // The rates are not even asked for.
        EXPECT_TRUE(kordal.commands().empty());
    }
}

// The file is put only under a lowercase name, yet the empty-file message appears rather than the
// missing-file one, so the file is found whatever the case of its name. The program stays open,
// and the same call passes once the file holds rates.
TEST_F(PrechecksTest, AnEmptyVatFileKeepsTheProgramOpenForALaterRun) {
    Put("tva.txt", "");
    files.files.erase(kVat);
    EXPECT_FALSE(VerificaCoteTVA(ctx));
    EXPECT_EQ(Boxes(), (std::vector<Box>{{kEmptyVatFile, kTitle, Icon::None}}));
    // ERR.TXT is written before the display message.
    EXPECT_EQ(Log(), (std::vector<LogEntry>{{"ScrieErrInFis:" + kEmptyVatFile, 0},
                                            {"WriteDisplay:" + kEmptyVatFile, 100}}));
    EXPECT_EQ(HowItEnded(), End::Stays);

    Put("tva.txt", "19\t9\t0\t0\t");
    EXPECT_TRUE(VerificaCoteTVA(ctx));
    EXPECT_TRUE(Has("tva.txt"));  // only read, never deleted
}

TEST_F(PrechecksTest, OtherFailuresAreShownLoggedAndStopTrading) {
    // Taken from the platform at run time, so the test does not depend on its wording.
    const std::string eacces = std::strerror(EACCES);
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string description;
        int number;
    } cases[] = {
        {"unreadable", [&] { files.failOn(testing::FileOperation::Read, kVat, EACCES, 1); },
         eacces, EACCES},
        {"rate too large", [&] { Put(kVat, "19\t99999999999999999999\t0\t0\t"); }, "Overflow",
         error_number::kOverflow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui.boxes.clear();
        // Each case starts with no log and no ERR.TXT, so only its own entries are compared.
        files.files.erase(kLogFile);
        files.files.erase(kErrorFile);
        c.arrange();
        EXPECT_FALSE(VerificaCoteTVA(ctx));
        EXPECT_EQ(files.content(kErrorFile), c.description + "\r\n");
        EXPECT_EQ(Boxes(), (std::vector<Box>{{c.description, kTitle, Icon::None}}));
        EXPECT_EQ(Log(), (std::vector<LogEntry>{{"WriteDisplay:" + c.description, 100},
                                                {"1.003" + c.description, c.number},
                                                {"ScrieErrInFis:" + c.description, 0}}));
        EXPECT_EQ(HowItEnded(), End::Stays);
    }

    // Through the whole sequence, trading stops.
    files.failOn(testing::FileOperation::Read, kVat, EACCES, 1);
    files.files.erase(kErrorFile);
    VerificariPornire(ctx);
    EXPECT_EQ(ui.timerSwitches, std::vector<bool>{false});
    EXPECT_EQ(files.content(kErrorFile), eacces + "\r\n");
}

}  // namespace
}  // namespace veltar
