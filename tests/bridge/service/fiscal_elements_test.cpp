// The fiscal elements screen against the scripted library: what each button
// sends, what it shows, and how it reads the printer's answers.
#include "service/fiscal_elements.h"

#include <gtest/gtest.h>

#include <optional>

#include "service_test.h"
#include "core/log.h"
#include "shell/main_window.h"
#include "shell/small_windows.h"
#include "windows_test.h"

namespace veltar {
namespace {

using testing::Accepted;
using testing::Box;
using testing::Bytes;
using testing::Failed;
using testing::KordalReply;
using testing::LogEntry;
using testing::Status;

using Click = void (CfgElemFisc::*)();
using Field = std::string FiscalElementsForm::*;
using Focus = std::optional<FocusRequest<FiscalControl>>;

// The screen's own steps show this box when the printer does not answer. The leu handlers show
// testing::kNoReplyText under another title instead.
const Box kNoReplyBox{"Lipsa comunicatie cu imprimanta.", "VELTAR 2000", Icon::Error};
// This box appears when status byte 4 carries bit 0x04, as several cases below set.
const Box kNotAllowedBox{"Executarea comenzii nu e permisa in regimul fiscal curent!",
                         "Rutina Verificare", Icon::Information};
const char* const kAllZero = "Cotele de TVA nu pot fi toate 0 sau vide!";
const char* const kDayEndFirst =
    "Cotele TVA nu se pot scrie decat dupa executarea raportului Z (Inchiderea de zi)";
const char* const kLeuQuestion =
    "ATENTIE! Acest Proces este ireversibil!\r\nSunteti siguri ca doriti sa treceti la Leu Greu?";

// The reply of 15: whole percent, a byte not read, hundredths, a byte not read.
std::string Rates(std::initializer_list<std::pair<int, int>> rates) {
    std::string data;
    // Each pair becomes four bytes. For example, {5, 5} gives 5, '.', 5, ','. The screen shows
    // this as "5.05", with the hundredths byte padded to two digits.
    for (const auto& [whole, hundredths] : rates) data += Bytes({whole, '.', hundredths, ','});
    return data;
}

// The reply of 51 and 52: the leu state, the switch's second, minute, hour,
// day, month, year, and its Z number.
std::string LeuState(int state, std::initializer_list<int> when = {0, 0, 0, 0, 0, 0},
                     int zNumber = 0) {
    // The cases below read state 0xFF as the old leu and 0x00 as already switched.
    std::string data = Bytes({state});
    for (int b : when) data += static_cast<char>(b);
    // The Z number is sent high byte first, so 412 gives bytes 1 and 156.
    return data + Bytes({zNumber >> 8, zNumber & 0xFF});
}

class FiscalElementsTest : public testing::ScreenTest<CfgElemFisc> {};

// Only bit 0x20 of status byte 7 locks the identity buttons: 0xDF, with every other bit set,
// leaves all of them enabled. A non-zero LeuGreu disables the leu button, and both conditions
// together disable both groups. The buttons not named stay enabled in every case.
TEST_F(FiscalElementsTest, LoadEmptiesTheFieldsAndLocksWhatTheLastStatusForbids) {
    FiscalElementsButtons onlyRates;
    onlyRates.FiscalizareBut = onlyRates.ScrieSerieF = onlyRates.ScrieDenF =
        onlyRates.ScrieAdrF = onlyRates.ScrieCodF = false;
    FiscalElementsButtons noLeu;
    noLeu.cmdLeuGreu = false;
    FiscalElementsButtons neither = onlyRates;
    neither.cmdLeuGreu = false;
    const struct {
        int leuGreu;
        uint8_t s7;
        FiscalElementsButtons enabled;
    } cases[] = {
        {0, 0x00, FiscalElementsButtons{}},
        {0, 0x20, onlyRates},  // fiscalized: the identity is fixed
        {0, 0xDF, FiscalElementsButtons{}},
        {1, 0x00, noLeu},
        {1, 0x20, neither},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "LeuGreu " << c.leuGreu << ", S7 " << int{c.s7});
        // The fields start with stale values, which shows that Load clears them whatever gets
        // locked.
        form.DenFirma = "old";
        form.TVA[2] = "9";
        ctx.money.LeuGreu = c.leuGreu;
        ctx.command.OctetiStare[7] = c.s7;
        screen.Load();
        EXPECT_EQ(form.enabled, c.enabled);
        EXPECT_EQ(form.DenFirma, "");
        EXPECT_EQ(form.TVA[2], "");
    }
    // Load judges only the status already stored in ctx and sends nothing.
    EXPECT_TRUE(kordal.calls.empty());
    EXPECT_TRUE(ui.boxes.empty());
}

// Codes 44 to 47 read the series, name, address and fiscal code, each with an empty payload.
TEST_F(FiscalElementsTest, ReadButtonsPutTheReplyTextWithoutLeadingBlanksIntoTheirField) {
    const struct {
        Click click;
        uint8_t code;
        Field field;
    } cases[] = {
        {&CfgElemFisc::CitesteSerieFClick, 44, &FiscalElementsForm::Seriefiscala},
        {&CfgElemFisc::CitesteDenFClick, 45, &FiscalElementsForm::DenFirma},
        {&CfgElemFisc::CitesteAdrFClick, 46, &FiscalElementsForm::AdresaFirma},
        {&CfgElemFisc::CitesteCodFClick, 47, &FiscalElementsForm::CodFisc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.code});
        kordal.calls.clear();
        ui.boxes.clear();
        // The status is not judged for a read.
        kordal.queueReply("TrimiteTelegrama", Accepted("  MAGAZIN  SRL ", Status({{4, 0x08}})));
        (screen.*c.click)();
        // Only the leading blanks are dropped. The double inner space and the trailing blank are
        // kept.
        EXPECT_EQ(form.*c.field, "MAGAZIN  SRL ");
        ASSERT_EQ(kordal.calls.size(), 1u);
        EXPECT_EQ(kordal.calls[0].command, c.code);
        EXPECT_EQ(kordal.calls[0].payload, "");

        // A read that fails keeps what the field held.
        kordal.queueReply("TrimiteTelegrama", Failed(library_result::kNoReply));
        (screen.*c.click)();
        EXPECT_EQ(form.*c.field, "MAGAZIN  SRL ");
        // The failed read shows the no-reply box and nothing else.
        EXPECT_EQ(Boxes(), std::vector<Box>{kNoReplyBox});
    }
}

// The text is trimmed before both checks. Three blanks therefore count as empty. The
// sixteen-character series padded with blanks is still too long, since trimming removes only the
// padding. The code and the series may hold at most 15 characters. After a refusal, focus goes
// back to the field that failed.
TEST_F(FiscalElementsTest, WritesRefuseAnEmptyOrTooLongTextAndGiveTheFieldBack) {
    const std::string sixteen = "RO12345678901234";
    const struct {
        Click click;
        Field field;
        FiscalControl control;
        std::string text;
        std::string message;
    } cases[] = {
        {&CfgElemFisc::ScrieDenFClick, &FiscalElementsForm::DenFirma, FiscalControl::DenFirma,
         "   ", "Trebuie scrisa Denumirea Firmei! "},
        {&CfgElemFisc::ScrieAdrFClick, &FiscalElementsForm::AdresaFirma,
         FiscalControl::AdresaFirma, "", "Trebuie scrisa Adresa Firmei! "},
        {&CfgElemFisc::ScrieCodFClick, &FiscalElementsForm::CodFisc, FiscalControl::CodFisc, " ",
         "Trebuie scris Codul Fiscal! "},
        {&CfgElemFisc::ScrieSerieFClick, &FiscalElementsForm::Seriefiscala,
         FiscalControl::Seriefiscala, "", "Trebuie scrisa Seria Fiscal! "},
        {&CfgElemFisc::ScrieCodFClick, &FiscalElementsForm::CodFisc, FiscalControl::CodFisc,
         sixteen, "Codul Fiscal nu poate contine mai mult de 15 caractere! "},
        {&CfgElemFisc::ScrieSerieFClick, &FiscalElementsForm::Seriefiscala,
         FiscalControl::Seriefiscala, " " + sixteen + " ",
         "Seria Fiscala nu poate contine mai mult de 15 caractere! "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ui.boxes.clear();
        form.focus.reset();
        form.*c.field = c.text;
        (screen.*c.click)();
        EXPECT_EQ(Boxes(), (std::vector<Box>{{c.message, "VELTAR2000", Icon::None}}));
        EXPECT_EQ(form.focus, (Focus{{c.control}}));
    }
    EXPECT_TRUE(kordal.calls.empty());
}

// A code of exactly fifteen characters passes. The payload is trimmed, but the field keeps what
// was typed, blanks included. The codes 5, 43, 40 and 41 go with the code, series, name and
// address writes.
TEST_F(FiscalElementsTest, WritesSendTheTrimmedTextWithTheirCode) {
    const std::string fifteen = "RO1234567890123";
    const std::string longName(60, 'N');
    const struct {
        Click click;
        Field field;
        std::string text;
        uint8_t code;
        std::string payload;
    } cases[] = {
        {&CfgElemFisc::ScrieCodFClick, &FiscalElementsForm::CodFisc, "  " + fifteen + "  ", 5,
         fifteen},
        {&CfgElemFisc::ScrieSerieFClick, &FiscalElementsForm::Seriefiscala, "AB 12 ", 43,
         "AB 12"},
        // Name and address have no length check of their own: the printer judges them.
        {&CfgElemFisc::ScrieDenFClick, &FiscalElementsForm::DenFirma, longName, 40, longName},
        {&CfgElemFisc::ScrieAdrFClick, &FiscalElementsForm::AdresaFirma, " STR. LUNGA 1", 41,
         "STR. LUNGA 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.code});
        kordal.calls.clear();
        form.*c.field = c.text;
        (screen.*c.click)();
        ASSERT_EQ(kordal.calls.size(), 1u);
        EXPECT_EQ(kordal.calls[0].command, c.code);
        EXPECT_EQ(kordal.calls[0].payload, c.payload);
        EXPECT_EQ(form.*c.field, c.text);
    }
    EXPECT_TRUE(ui.boxes.empty());
}

// A successful write shows nothing. Status 0x14 also contains the 0x04 bit of the not-allowed
// case, yet only the invalid-arguments box appears.
TEST_F(FiscalElementsTest, WriteShowsNoSuccessOnlyWhatWentWrong) {
    const struct {
        const char* name;
        KordalReply reply;
        std::vector<Box> boxes;
    } cases[] = {
        {"accepted", Accepted(), {}},
        {"not in this fiscal mode", Accepted("", Status({{4, 0x04}})), {kNotAllowedBox}},
        // The verdict comes first and stops at its own problem.
        {"invalid arguments",
         Accepted("", Status({{4, 0x14}})),
         {{"Codul sau argumentele comenzii primite nu sunt valabile!", "NORVADE 2000",
           Icon::Information}}},
        {"no reply", Failed(library_result::kNoReply), {kNoReplyBox}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.boxes.clear();
        kordal.queueReply("TrimiteTelegrama", c.reply);
        form.DenFirma = "MAGAZIN";
        screen.ScrieDenFClick();
        EXPECT_EQ(Boxes(), c.boxes);
    }
}

// Command 15 is read twice. Each rate is shown as its whole byte, a point, and its hundredths byte
// padded to two digits. The values 255 and 99 show that neither byte is capped.
TEST_F(FiscalElementsTest, CitesteCoteShowsEachRateWithTwoDecimals) {
    kordal.queueReply("TrimiteTelegrama", Accepted(Rates({{19, 0}, {9, 0}, {0, 0}, {5, 5}})));
    screen.CitesteCoteClick();
    EXPECT_EQ(form.TVA, (std::array<std::string, 4>{"19.00", "9.00", "0.00", "5.05"}));

    kordal.queueReply("TrimiteTelegrama", Accepted(Rates({{9, 50}, {255, 99}, {24, 10}, {0, 9}})));
    screen.CitesteCoteClick();
    EXPECT_EQ(form.TVA, (std::array<std::string, 4>{"9.50", "255.99", "24.10", "0.09"}));
    EXPECT_EQ(kordal.commands(), (std::vector<int32_t>{15, 15}));

    // A status problem or a failed read leaves the boxes as they were.
    kordal.queueReply("TrimiteTelegrama",
                      Accepted(Rates({{1, 0}, {1, 0}, {1, 0}, {1, 0}}), Status({{4, 0x08}})));
    screen.CitesteCoteClick();
    kordal.queueReply("TrimiteTelegrama", Failed(library_result::kChecksum));
    screen.CitesteCoteClick();
    // Neither the refused status nor the checksum failure changes the boxes. Each shows only its
    // own message.
    EXPECT_EQ(form.TVA, (std::array<std::string, 4>{"9.50", "255.99", "24.10", "0.09"}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Verificati imprimanta !",
                                                    "Eroare CRC: CRC prost !"}));
}

// Each text is read up to the first character that is neither a digit nor a first point. So ".",
// "" and "0.0.5" all read as zero, and every case here is all zero. Focus then goes to the first
// rate box.
TEST_F(FiscalElementsTest, ScrieCoteRefusesRatesThatAreAllZeroOrEmpty) {
    const std::array<std::string, 4> cases[] = {
        {"", "", "", ""},
        {"0", "0.00", ".", ""},
        {"00", "0.0.5", "", "0"},
    };
    for (const auto& rates : cases) {
        SCOPED_TRACE(rates[1]);
        ui.boxes.clear();
        form.TVA = rates;
        screen.ScrieCoteClick();
        EXPECT_EQ(Boxes(), (std::vector<Box>{{kAllZero, "VELTAR2000", Icon::None}}));
        EXPECT_EQ(form.focus, (Focus{{FiscalControl::TVAA}}));
    }
    EXPECT_TRUE(kordal.calls.empty());
}

// Each rate gives two numbers. For example, "9.5" gives 9 and 50, and an empty box gives 0 and 0.
// The value 9.994 rounds to 9.99 and gives 9 and 99, while 5.015 rounds to 5.02 and gives 5 and 2.
// Command 29 reads the day counters before the write, which is 4.
TEST_F(FiscalElementsTest, ScrieCoteSendsEachRateAsWholePercentAndHundredths) {
    const struct {
        std::array<std::string, 4> rates;
        std::vector<int32_t> bytes;
    } cases[] = {
        {{"19", "9.5", "0", ""}, {19, 0, 9, 50, 0, 0, 0, 0}},
        // Rounded to hundredths first (halves to even): 19.999 is 20 and 0,
        // never 19 and a hundredths byte of 100.
        {{"19.999", "9.994", "5.005", "5.015"}, {20, 0, 9, 99, 5, 0, 5, 2}},
        // The value stops before a second point.
        {{"7..5", "0.5", "255.99", "24.1"}, {7, 0, 0, 50, 255, 99, 24, 10}},
    };
    // Zeros in the first two bytes of the day counters let the write go ahead.
    kordal.replyToCommand(command_code::kReadDayCounters, Accepted(Bytes({0, 0, 0, 7})));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rates[0]);
        kordal.calls.clear();
        form.TVA = c.rates;
        screen.ScrieCoteClick();
        EXPECT_EQ(kordal.commands(), (std::vector<int32_t>{29, 4}));
        const auto writes = kordal.callsTo("ScrieCoteTVA");
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].numbers, c.bytes);
        EXPECT_EQ(writes[0].port, kComPort);
    }
    EXPECT_TRUE(ui.boxes.empty());
}

// Both of the first two day-counter bytes count: 0,1 and 1,0 each stop the write with the day-end
// box. A refused status stops it as well. A check that fails writes anyway and then shows both
// no-reply boxes. A two-byte counters reply is enough to pass the check, and a damaged reply to
// the write shows nothing.
TEST_F(FiscalElementsTest, ScrieCoteWritesOnlyOnADayWithoutReceiptsAndReportsTheWrite) {
    const Box veltarNoReply{"Lipsa comunicatie cu imprimanta. Eroare IRECUPERABILA", "VELTAR 2000",
                            Icon::Error};
    const struct {
        const char* name;
        KordalReply dayCounters;
        KordalReply write;
        bool writes;
        std::vector<Box> boxes;
    } cases[] = {
        {"receipts today", Accepted(Bytes({0, 1, 0, 7})), Accepted(), false,
         {{kDayEndFirst, "VELTAR 2000", Icon::Information}}},
        {"many receipts today", Accepted(Bytes({1, 0, 0, 7})), Accepted(), false,
         {{kDayEndFirst, "VELTAR 2000", Icon::Information}}},
        {"check refused", Accepted(Bytes({0, 0, 0, 7}), Status({{4, 0x08}})), Accepted(), false,
         {{"Verificati imprimanta !", "NORVADE 2000", Icon::Information}}},
        {"after the day-end report", Accepted(Bytes({0, 0, 0, 7})), Accepted(), true, {}},
        // A check that fails lets the write go ahead.
        {"printer silent", Failed(library_result::kNoReply), Failed(library_result::kNoReply), true,
         {kNoReplyBox, veltarNoReply}},
        {"not in this fiscal mode", Accepted(Bytes({0, 0})), Accepted("", Status({{4, 0x04}})),
         true, {kNotAllowedBox}},
        {"damaged reply to the write", Accepted(Bytes({0, 0})), Failed(library_result::kSequence),
         true, {}},
    };
    // Every case uses the same valid rates, so only the two scripted replies differ.
    form.TVA = {"19", "9", "5", "0"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kordal.calls.clear();
        ui.boxes.clear();
        kordal.replyToCommand(command_code::kReadDayCounters, c.dayCounters);
        kordal.replyToCommand(command_code::kWriteVatRates, c.write);
        screen.ScrieCoteClick();
        // The write call is counted through its own library function, not through the command
        // list.
        EXPECT_EQ(kordal.callsTo("ScrieCoteTVA").size(), c.writes ? 1u : 0u);
        EXPECT_EQ(Boxes(), c.boxes);
    }
}

// A rate that rounds above 255 fails as Overflow, logged as "2.013" with 6. The values 256 and
// 255.999 are parsed, so the counters are read with 29, but the write is never sent. The
// twenty-digit value fails while it is being read, before the check, so no command is sent at all.
TEST_F(FiscalElementsTest, ScrieCoteEndsInTheFailurePathForARateThatDoesNotFitAByte) {
    const struct {
        std::string rate;
        std::vector<int32_t> commands;
    } cases[] = {
        {"256", {29}},
        {"255.999", {29}},  // rounds to 256
        // Too large to read at all: nothing is sent, and it is never taken for 0.
        {"99999999999999999999", {}},
    };
    kordal.replyToCommand(command_code::kReadDayCounters, Accepted(Bytes({0, 0})));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        kordal.calls.clear();
        ui.boxes.clear();
        // Erasing the log file keeps exactly one entry per case.
        files.files.erase(kLogFile);
        form.TVA = {"19", c.rate, "5", "0"};
        screen.ScrieCoteClick();
        EXPECT_EQ(kordal.commands(), c.commands);
        EXPECT_EQ(Boxes(), (std::vector<Box>{{"Overflow", "VELTAR2000", Icon::None}}));
        EXPECT_EQ(Log(), (std::vector<LogEntry>{{"2.013", 6}}));
    }
}

// With the library missing, both steps show the loader's message. The check logs "1.002" followed
// by that message, and the write logs "2.013", both with 48. The command result is left as no
// reply.
TEST_F(FiscalElementsTest, ScrieCoteWithoutTheLibraryCountsAsNoReply) {
    kordal.setLibraryMissing(true);
    form.TVA = {"19", "9", "5", "0"};
    screen.ScrieCoteClick();
    const std::string missing =
        "libkordal.so: cannot open shared object file: No such file or directory";
    // The day-end check reports its own failure and the write goes ahead.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{missing, missing}));
    EXPECT_EQ(Log(), (std::vector<LogEntry>{{"1.002" + missing, 48}, {"2.013", 48}}));
    EXPECT_EQ(ctx.command.RezultatComanda, library_result::kNoReply);
}

// Cancel on the warning sends nothing. After that, command 30 is sent and its status judged. A
// verdict problem, such as byte 3 bit 0x40, stops there. Otherwise the memory error (byte 6 bit
// 0x08) is shown, then the not-fiscalized box unless byte 7 has 0x20, then the not-allowed box
// (byte 4 bit 0x04), in that order.
TEST_F(FiscalElementsTest, FiscalizareAsksFirstThenReportsWhatThePrinterSays) {
    const testing::ShownBox question{
        "Fiscalizarea imprimantei este IREVERSIBILA si nu se poate face decat O SINGURA DATA. "
        "\rDoriti fiscalizarea imprimantei?",
        "VELTAR 2000", Icon::Warning, Buttons::OkCancel};
    ui.answerNext(Answer::Cancel);
    screen.FiscalizareButClick();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, question.text);
    EXPECT_EQ(ui.boxes[0].title, question.title);
    EXPECT_EQ(ui.boxes[0].icon, question.icon);
    EXPECT_EQ(ui.boxes[0].buttons, question.buttons);
    EXPECT_TRUE(kordal.calls.empty());

    const Box memoryError{"A aparut o eroare la inregistrarea in memoria fiscala !",
                          "Rutina Verificare", Icon::Information};
    const Box notFiscalized{"Imprimanta nu a fost fiscalizata! Chemati service-ul",
                            "Rutina Verificare", Icon::Information};
    const struct {
        const char* name;
        KordalReply reply;
        std::vector<Box> boxes;
    } cases[] = {
        {"fiscalized", Accepted("", Status({{7, 0x20}})), {}},
        {"every check", Accepted("", Status({{4, 0x04}, {6, 0x08}})),
         {memoryError, notFiscalized, kNotAllowedBox}},
        {"not fiscalized", Accepted(), {notFiscalized}},
        {"verdict first",
         Accepted("", Status({{3, 0x40}})),
         {{"Lipsa hartie la imprimanta! Puneti hartie si apasati OK !", "NORVADE 2000",
           Icon::Information}}},
        {"no reply", Failed(library_result::kNoReply), {kNoReplyBox}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kordal.calls.clear();
        ui.boxes.clear();
        kordal.queueReply("TrimiteTelegrama", c.reply);
        screen.FiscalizareButClick();
        EXPECT_EQ(kordal.commands(), std::vector<int32_t>{30});
        std::vector<Box> shown = Boxes();
        ASSERT_FALSE(shown.empty());
        shown.erase(shown.begin());  // the question
        EXPECT_EQ(shown, c.boxes);
    }
    // Fiscalizing locks nothing until the screen opens again.
    EXPECT_TRUE(form.enabled.FiscalizareBut && form.enabled.ScrieSerieF &&
                form.enabled.ScrieDenF && form.enabled.ScrieAdrF && form.enabled.ScrieCodF);
}

// Today is compared with the whole cut-off date. A day in an earlier year but with a later month
// is still refused. The last second before the cut-off is refused, and its first second is
// allowed.
TEST_F(FiscalElementsTest, LeuSwitchIsAllowedFromThe30thOfJune2005) {
    const struct {
        DateTime today;
        std::vector<std::string> boxes;
    } cases[] = {
        {{2005, 6, 29, 23, 59, 59},
         {"Trecerea la Leul Greu nu se poate face decat incepand cu data de 30.06.2005!"}},
        {{2004, 12, 31, 12, 0, 0},
         {"Trecerea la Leul Greu nu se poate face decat incepand cu data de 30.06.2005!"}},
        {{2005, 6, 30, 0, 0, 0}, {kLeuQuestion}},
        {{2005, 6, 30, 18, 30, 0}, {kLeuQuestion}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatDateTime(c.today));
        ui.boxes.clear();
        clock.set(c.today);
        // Answering No makes each allowed case end at the question.
        ui.answerNext(Answer::No);
        screen.cmdLeuGreuClick();
        EXPECT_EQ(BoxTexts(), c.boxes);
        // Clearing the script drops the No left unused by a refused case, so it cannot answer a
        // later question.
        ui.script.clear();
    }
    // Refused, or No to the question: nothing reaches the printer.
    EXPECT_TRUE(kordal.calls.empty());
    // The leu question offers Yes and No.
    EXPECT_EQ(ui.boxes.back().buttons, Buttons::YesNo);
}

// Once past the question, command 32 reads the printer clock, 52 reads the leu state and 51
// switches. State 0x00 means already switched and stops before 51. Status byte 5 bit 0x04 means
// the printer has no leu commands. Only a successful switch disables the button and moves
// ctx.money to the new leu at once.
TEST_F(FiscalElementsTest, LeuSwitchChecksThePrinterFirstAndKeepsTheAmountsInStep) {
    const auto when = {0x10, 0x59, 0x23, 0x30, 0x06, 0x05};
    const struct {
        const char* name;
        KordalReply clock;
        KordalReply state;
        KordalReply switched;
        std::vector<int32_t> commands;
        std::vector<Box> boxes;
        bool buttonEnabled;
        int leuGreu;
    } cases[] = {
        {"switched", Accepted(Bytes({0, 0, 9, 1, 7, 5})), Accepted(LeuState(0xFF)),
         Accepted(LeuState(0x00, when, 412)), {32, 52, 51},
         {{"S-a realizat trecerea la Leu Greu", "VELTAR2000", Icon::None}}, false, 1},
        {"already switched", Accepted(Bytes({0, 0, 9, 1, 7, 5})),
         Accepted(LeuState(0x00, when, 412)), Accepted(), {32, 52},
         {{"Imprimanta este setata deja pe leu greu!", "VELTAR2000", Icon::None}}, true, 1},
        {"no leu commands", Accepted(Bytes({0, 0, 9, 1, 7, 5})),
         Accepted("", Status({{5, 0x04}})), Accepted(), {32, 52},
         {{"Nu exista Comanda Citire Leu Greu!", "Rutina Verificare", Icon::Information}}, true,
         0},
        {"receipt open", Accepted(Bytes({0, 0, 9, 1, 7, 5})), Accepted(LeuState(0xFF)),
         Accepted(LeuState(0xFF), Status({{5, 0x10}})), {32, 52, 51},
         {{"Comanda interzisa. Este deschis un bon fiscal!", "NORVADE 2000", Icon::Information},
          {"Nu s-a reusit trecerea la Leu Greu!", "VELTAR2000", Icon::None}},
         true, 0},
        {"printer clock unreadable", Failed(library_result::kNoReply), Accepted(), Accepted(),
         {32},
         {{testing::kNoReplyText, "NORVADE 2000", Icon::Error}}, true, 0},
    };
    // The clock is set past the cut-off, so every case reaches the question.
    clock.set({2026, 3, 2, 9, 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kordal.calls.clear();
        ui.boxes.clear();
        ctx.money = MoneyState{0, 0, Amount::fromInt(1)};  // the trading checks found the old leu
        // Load re-enables the leu button because LeuGreu is 0, so buttonEnabled shows only what
        // the click changed.
        screen.Load();
        kordal.replyToCommand(command_code::kReadDateTime, c.clock);
        kordal.replyToCommand(command_code::kReadLeuState, c.state);
        kordal.replyToCommand(command_code::kSwitchLeu, c.switched);
        screen.cmdLeuGreuClick();
        EXPECT_EQ(kordal.commands(), c.commands);
        std::vector<Box> shown = Boxes();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front().text, kLeuQuestion);
        shown.erase(shown.begin());
        EXPECT_EQ(shown, c.boxes);
        EXPECT_EQ(form.enabled.cmdLeuGreu, c.buttonEnabled);
        EXPECT_EQ(ctx.money.LeuGreu, c.leuGreu);
        // Cash amounts follow the printer's leu at once, not only at the
        // next trading checks.
        EXPECT_EQ(ctx.money.FactorLeu, Amount::fromInt(c.leuGreu ? 10000 : 1));
        EXPECT_EQ(ctx.money.NrZecimale, c.leuGreu ? 2 : 0);
    }
}

// A 0x00 state prints the switch time from the six bytes. Each byte's hex digits are shown as
// decimal digits, so 0x59 shows as 59, in day, month, year, hour, minute, second order. The Z
// number comes from the last two bytes.
TEST_F(FiscalElementsTest, VerifLeuGreuReportsWhetherAndWhenTheSwitchWasMade) {
    const struct {
        const char* name;
        KordalReply reply;
        Box box;
    } cases[] = {
        {"switched",
         Accepted(LeuState(0x00, {0x10, 0x59, 0x23, 0x30, 0x06, 0x05}, 412)),
         {"S-a facut trecerea la Leu Greu pe data de: 30.06.2005 23:59:10 si nr z: 412!",
          "VELTAR2000", Icon::None}},
        // The time is written also at midnight.
        {"switched at midnight",
         Accepted(LeuState(0x00, {0x00, 0x00, 0x00, 0x01, 0x07, 0x05}, 7)),
         {"S-a facut trecerea la Leu Greu pe data de: 01.07.2005 00:00:00 si nr z: 7!",
          "VELTAR2000", Icon::None}},
        {"old leu", Accepted(LeuState(0xFF)),
         {"Nu s-a facut trecerea la Leu Greu!", "VELTAR2000", Icon::None}},
        {"no leu commands", Accepted("", Status({{5, 0x04}})),
         {"Nu exista Comanda Citire Leu Greu! Verificati Kordal.dll si procesor imprimanta",
          "Rutina Verificare", Icon::Information}},
        {"no reply", Failed(library_result::kNoReply),
         {testing::kNoReplyText, "NORVADE 2000", Icon::Error}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.boxes.clear();
        kordal.queueReply("TrimiteTelegrama", c.reply);
        screen.cmdVerifLeuGreuClick();
        EXPECT_EQ(Boxes(), std::vector<Box>{c.box});
    }
    // Five cases give exactly five reads of command 52, so nothing is retried.
    EXPECT_EQ(kordal.commands(), std::vector<int32_t>(5, 52));
}

// FailAtBox makes the named box fail with out of memory. The leu handlers log their own name with
// the error text, and the others log a location code; every entry uses 7. The error box follows
// the failed one.
TEST_F(FiscalElementsTest, UnexpectedFailuresLogTheLocationCodeOrTheLeuHandlersName) {
    const struct {
        const char* name;
        Click click;
        std::string failingBox;
        LogEntry logged;
    } cases[] = {
        {"leu switch", &CfgElemFisc::cmdLeuGreuClick, kLeuQuestion,
         {"cmdLeuGreu Out of memory", 7}},
        {"leu check", &CfgElemFisc::cmdVerifLeuGreuClick, "Nu s-a facut trecerea la Leu Greu!",
         {"cmdVerifLeuGreu Out of memory", 7}},
        {"fiscalize", &CfgElemFisc::FiscalizareButClick,
         "Fiscalizarea imprimantei este IREVERSIBILA si nu se poate face decat O SINGURA DATA. "
         "\rDoriti fiscalizarea imprimantei?",
         {"2.010", 7}},
        {"name write", &CfgElemFisc::ScrieDenFClick, "Trebuie scrisa Denumirea Firmei! ",
         {"2.014", 7}},
    };
    // An old-leu state lets the leu check reach its not-switched box.
    kordal.replyToCommand(command_code::kReadLeuState, Accepted(LeuState(0xFF)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kordal.calls.clear();
        ui.boxes.clear();
        files.files.erase(kLogFile);
        FailAtBox(c.failingBox);
        (screen.*c.click)();
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{c.failingBox, "Out of memory"}));
        EXPECT_EQ(Log(), std::vector<LogEntry>{c.logged});
        EXPECT_LE(kordal.calls.size(), 1u);  // nothing after the failure
    }
}

// Digits, the point and backspace are accepted. Letters, comma, signs, space, Enter, tab and
// percent are refused.
TEST_F(FiscalElementsTest, RateBoxesTakeDigitsAndPointsAndEnterMovesOn) {
    for (char c : std::string("0123456789.\b")) {
        EXPECT_TRUE(screen.TVAKeyPress(0, c)) << int{c};
    }
    for (char c : std::string("a,-+ \r\t%")) {
        EXPECT_FALSE(screen.TVAKeyPress(3, c)) << int{c};
    }

    // Enter moves focus to the next rate box. Enter in the last box and Escape in any box set no
    // focus.
    const struct {
        std::size_t box;
        int key;
        Focus focus;
    } cases[] = {
        {0, kKeyEnter, {{FiscalControl::TVAB}}},
        {1, kKeyEnter, {{FiscalControl::TVAC}}},
        {2, kKeyEnter, {{FiscalControl::TVAD}}},
        {3, kKeyEnter, std::nullopt},  // Enter in the last box stays there
        {0, kKeyEscape, std::nullopt},
    };
    for (const auto& c : cases) {
        form.focus.reset();
        screen.TVAKeyDown(c.box, c.key);
        EXPECT_EQ(form.focus, c.focus) << c.box;
    }
    EXPECT_TRUE(ui.boxes.empty());
}

// A double click puts the field's whole text into viewerText. An empty rate box still gives an
// empty string rather than no viewer.
TEST_F(FiscalElementsTest, DoubleClickAsksForAViewerOfTheFieldsText) {
    form.Seriefiscala = "AB";
    form.DenFirma = "MAGAZIN TEST SRL";
    form.AdresaFirma = "STR. LUNGA 1, BL. 4, SC. B, AP. 12, SECTOR 3, BUCURESTI";
    form.CodFisc = "RO123";
    form.TVA = {"19.00", "9.00", "5.00", ""};
    const struct {
        FiscalControl field;
        std::string text;
    } cases[] = {
        {FiscalControl::Seriefiscala, "AB"},   {FiscalControl::DenFirma, form.DenFirma},
        {FiscalControl::AdresaFirma, form.AdresaFirma}, {FiscalControl::CodFisc, "RO123"},
        {FiscalControl::TVAA, "19.00"},        {FiscalControl::TVAD, ""},
    };
    for (const auto& c : cases) {
        form.viewerText.reset();
        screen.DoubleClick(c.field);
        EXPECT_EQ(form.viewerText, std::optional<std::string>(c.text));
    }
    EXPECT_TRUE(kordal.calls.empty());
}

// Exit sets VerificareLaActivare whatever it was before, and shows the main window before closing
// this one.
TEST_F(FiscalElementsTest, ExitShowsTheMainWindowAndAsksForTheActivationChecks) {
    for (bool checks : {false, true}) {
        ui.journal.clear();
        ctx.VerificareLaActivare = checks;
        screen.ExitButClick();
        EXPECT_TRUE(ctx.VerificareLaActivare);
        EXPECT_EQ(WindowJournal(), (std::vector<std::string>{Shown(Window::Main),
                                                             Closed(Window::FiscalElements)}));
    }
}

TEST_F(FiscalElementsTest, FromTheServiceMenuAndBackPollingStartsAgainWhenTheChecksPass) {
    // The service menu stops polling; coming back through this screen must
    // not leave it stopped for good.
    testing::PrinterLetsTradingStart(*this);
    // Polling is on before the operator enters the service menu.
    ui.setPollingTimer(true);
    ServicePOSClick(ctx);
    ServiceFiscalClick(ctx);
    screen.Load();
    // Opening this screen from the service menu leaves polling off.
    EXPECT_FALSE(ui.timerOn);
    screen.ExitButClick();
    // The activation checks pass because of PrinterLetsTradingStart. They turn polling back on and
    // talk to the printer.
    ComenziActivate(ctx);
    EXPECT_TRUE(ui.timerOn);
    EXPECT_FALSE(kordal.calls.empty());
}

}  // namespace
}  // namespace veltar
