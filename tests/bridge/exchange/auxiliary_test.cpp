// The smaller requests: what reaches the printer, the answer files byte for
// byte, and which request files stay after a failure.
#include "exchange/auxiliary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "exchange_test.h"

namespace veltar {
namespace {

using testing::Accepted;
using testing::Box;
using testing::Bytes;
using testing::Failed;
using testing::KordalReply;
using testing::Status;
using testing::kNoReplyText;

// This fixture builds on ExchangeTest. There, kordal is the fake library, which records each call
// and replies from a queue, files is the fake directory and ui collects boxes.
class AuxiliaryTest : public testing::ExchangeTest {
protected:
    // Command code and payload of every exchange, in order.
    std::vector<std::pair<int32_t, std::string>> Sent() const {
        // Only TrimiteTelegrama calls are collected. InOutSume calls are checked on their own.
        std::vector<std::pair<int32_t, std::string>> sent;
        for (const auto& call : kordal.callsTo("TrimiteTelegrama")) {
            sent.emplace_back(call.command, call.payload);
        }
        return sent;
    }
    // files.writes lists operations as text, such as "remove:NAME". This checks for one exact
    // entry.
    bool Wrote(const std::string& change) const {
        return std::count(files.writes.begin(), files.writes.end(), change) != 0;
    }
    // The expected box has the given text, the configured Titlu as its title, and no icon.
    Box Shown(const std::string& text) const { return {text, ctx.settings.Titlu, Icon::None}; }
};

// --- FTEXT.TXT ---

TEST_F(AuxiliaryTest, DisplayTextIsMadeFortyCharactersAfterTheLinePrefix) {
    // The 46 characters let cases cut at 45, 40, 35 and 30.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghij";  // 46
    // Only the first line is shown, padded with blanks or cut to 40 characters. Leading blanks
    // count toward the 40, so 10 blanks plus 35 letters keep 30 letters. The payload begins with
    // the two bytes 0x01 0x01.
    const struct {
        std::string file;
        std::string shown;
    } cases[] = {
        {alphabet.substr(0, 45) + "\r\n", alphabet.substr(0, 40)},
        {"abc", "abc" + std::string(37, ' ')},
        {std::string(10, ' ') + alphabet.substr(0, 35),
         std::string(10, ' ') + alphabet.substr(0, 30)},
        {"", std::string(40, ' ')},
        {"first\r\nsecond\r\n", "first" + std::string(35, ' ')},
    };
    for (const auto& c : cases) {
        kordal.calls.clear();
        // Request names are matched without regard to case, so "Ftext.txt" is found.
        Put("Ftext.txt", c.file);
        HandleDisplayText(ctx);
        EXPECT_EQ(Sent(), (std::vector<std::pair<int32_t, std::string>>{
                              {command_code::kDisplayText, Bytes({0x01, 0x01}) + c.shown}}));
        EXPECT_FALSE(Has("Ftext.txt"));
    }
}

TEST_F(AuxiliaryTest, DisplayFailureIsSilentAndTheRequestIsGone) {
    Put("FTEXT.TXT", "Buna ziua");
    // Every display command fails, yet no box appears and the request is deleted.
    kordal.replyToCommand(command_code::kDisplayText, Failed(library_result::kNoReply));
    HandleDisplayText(ctx);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(Has("FTEXT.TXT"));
}

// --- SERTAR.TXT ---

TEST_F(AuxiliaryTest, DrawerOpensAndItsRequestIsDeletedWhateverThePrinterSays) {
    // The request is deleted whether the printer accepts or not. Only the failure shows the
    // no-reply text.
    const struct {
        KordalReply reply;
        std::vector<Box> boxes;
    } cases[] = {
        {Accepted(), {}},
        {Failed(library_result::kNoReply), {Shown(kNoReplyText)}},
    };
    for (const auto& c : cases) {
        kordal.calls.clear();
        ui.boxes.clear();
        Put("SERTAR.TXT", "anything");
        kordal.queueReply("TrimiteTelegrama", c.reply);
        HandleDrawer(ctx);
        EXPECT_EQ(Sent(), (std::vector<std::pair<int32_t, std::string>>{
                              {command_code::kOpenDrawer, ""}}));
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_FALSE(Has("SERTAR.TXT"));
    }
}

// --- SUME.TXT and RSPSUME.TXT ---

TEST_F(AuxiliaryTest, CashRequestAnswersWithTheSumInTheDrawer) {
    // -150.5 goes out as -1505000, a scale of 10000 per unit. The answer divides the reply's first
    // field by the same scale (12345000 becomes 1234.5). It writes the result with the regional
    // separator, a leading blank for a non-negative sum or "-" otherwise, and a closing " \r\n". A
    // request that is not a number sends empty text. A failure answers 0 and shows one box.
    const struct {
        std::string file;
        KordalReply reply;
        char separator;
        std::string amountSent;  // the library's amount text, in the printer's unit
        std::string answer;
        std::size_t boxes;
    } cases[] = {
        {"-150.5\r\n", Accepted("D,12345000,0,1505000"), '.', "-1505000", " 1234.5 \r\n", 0},
        {"25", Accepted("D,12345000,250000,0"), ',', "+250000", " 1234,5 \r\n", 0},
        // Not a number: only the sums are asked for.
        {"abc", Accepted("D,5000000,0,0"), '.', "", " 500 \r\n", 0},
        {"", Accepted("D,-25000,0,0"), '.', "", "-2.5 \r\n", 0},
        // A failed operation still answers, with 0.
        {"10", Failed(library_result::kNoReply), '.', "+100000", " 0 \r\n", 1},
    };
    for (const auto& c : cases) {
        kordal.calls.clear();
        ui.boxes.clear();
        files.writes.clear();
        ctx.regional.decimal = c.separator;
        Put("SUME.TXT", c.file);
        // An old answer is planted so that its replacement can be seen.
        Put("RSPSUME.TXT", "old\r\n");
        kordal.queueReply("InOutSume", c.reply);

        HandleCash(ctx);

        const auto calls = kordal.callsTo("InOutSume");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].texts, std::vector<std::string>{c.amountSent});
        EXPECT_EQ(files.content("RSPSUME.TXT"), c.answer) << c.file;
        EXPECT_EQ(ui.boxes.size(), c.boxes);
        EXPECT_FALSE(Has("SUME.TXT"));
        // Replaced in one step: the answer is never missing.
        EXPECT_FALSE(Wrote("remove:RSPSUME.TXT"));
    }
}

// An amount the bridge cannot read, or one the printer would cut off or
// wrap, moves no cash and is answered by no RSPSUME.TXT (which would say the
// drawer was counted after the movement): the request stays, refused.
TEST_F(AuxiliaryTest, CashThePrinterCannotTakeAsWrittenIsRefusedAndStays) {
    // With a factor of 1, decimals are refused, and the field stops at 4294967295 units. With
    // 10000, the limit is that value divided by 10000, which is 429496.7295. A file that cannot be
    // read is refused with the transaction error text.
    const struct {
        const char* name;
        const char* file;
        int64_t leuFactor;
        bool unreadable;
        const char* reason;
    } cases[] = {
        {"unreadable", "-150.5", 10000, true, "Eroare Tranzactie: "},
        {"decimals in old lei", "150.50", 1, false, "are zecimale"},
        {"beyond the field in old lei", "4294967296", 1, false, "Suma nu poate depasi 4294967295 !"},
        {"beyond the field in new lei", "429496.7296", 10000, false, "Suma nu poate depasi 429496.7295 !"},
        {"no number holds it", "99999999999999999999", 10000, false, "Suma nu poate depasi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kordal.calls.clear();
        files.clearFailures();
        // The earlier answer is removed so that the absence check means something.
        files.files.erase("RSPSUME.TXT");
        ctx.money.FactorLeu = Amount::fromInt(c.leuFactor);
        Put("SUME.TXT", c.file);
        if (c.unreadable) files.failOn(testing::FileOperation::Read, "SUME.TXT", EIO);

        HandleCash(ctx);

        EXPECT_TRUE(kordal.callsTo("InOutSume").empty());
        EXPECT_TRUE(Has("SUME.TXT"));
        EXPECT_FALSE(Has("RSPSUME.TXT"));
        // The refusal is recorded under the request's name, with a reason.
        EXPECT_EQ(ctx.status.refusedRequest, "SUME.TXT");
        EXPECT_NE(ctx.status.refusedReason.find(c.reason), std::string::npos) << ctx.status.refusedReason;
    }
    // The same amount in whole lei, or in new lei, goes through.
    const struct {
        const char* file;
        int64_t factor;
        const char* sent;
    } taken[] = {{"150", 1, "+150"}, {"150.50", 10000, "+1505000"}};
    // 150 at a factor of 1 goes out as "+150", and 150.50 at 10000 as "+1505000".
    for (const auto& [file, factor, sent] : taken) {
        kordal.calls.clear();
        files.clearFailures();
        ctx.money.FactorLeu = Amount::fromInt(factor);
        Put("SUME.TXT", file);
        kordal.queueReply("InOutSume", Accepted("D,5000000,0,0"));
        HandleCash(ctx);
        ASSERT_EQ(kordal.callsTo("InOutSume").size(), 1u) << file;
        EXPECT_EQ(kordal.callsTo("InOutSume")[0].texts, std::vector<std::string>{sent});
        EXPECT_FALSE(Has("SUME.TXT"));
    }
}

TEST_F(AuxiliaryTest, CashStepsThatFailAreSkipped) {
    // The request cannot be deleted: the answer is written all the same.
    Put("SUME.TXT", "0");
    // Deleting SUME.TXT fails, yet the answer is written all the same.
    files.failOn(testing::FileOperation::Remove, "SUME.TXT", EACCES);
    kordal.queueReply("InOutSume", Accepted("D,5000000,0,0"));
    HandleCash(ctx);
    EXPECT_EQ(files.content("RSPSUME.TXT"), " 500 \r\n");
    EXPECT_TRUE(ui.boxes.empty());
}

// --- FCT.TXT and FCTRSP.TXT ---

TEST_F(AuxiliaryTest, FunctionAnswersWithTheStatusBytesAndTheReplyText) {
    // Status, from the shared test header, builds the status bytes the fake reply carries. A
    // silent printer leaves eight blanks in their place.
    const std::string status = Status({{0, 0x80}, {5, 0x10}});
    const std::string blanks(8, ' ');
    // The function number is the leading integer of the first line. Only function 16 sends the
    // text after the comma. A reply text is trimmed and follows the status after a comma, and an
    // empty reply adds no comma.
    const struct {
        std::string file;
        KordalReply reply;
        std::pair<int32_t, std::string> sent;
        std::string answer;
    } cases[] = {
        {"14", Accepted("", status), {14, ""}, status + "\r\n"},
        {"14\r\nignored", Accepted("  1,2,3  ", status), {14, ""}, status + ",1,2,3\r\n"},
        {" 2 , 99 ", Accepted("0,0,0,0,", status), {2, ""}, status + ",0,0,0,0,\r\n"},
        // The display text goes as written, without the line prefix.
        {"16,Buna ziua", Accepted("", status), {16, "Buna ziua"}, status + "\r\n"},
        {"36", Accepted("", status), {36, ""}, status + "\r\n"},
        {"37abc", Accepted("", status), {37, ""}, status + "\r\n"},
        // Control characters and zero bytes go into the file as they are.
        {"14", Accepted("OK", Bytes({0x0D, 0x0A, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x00})), {14, ""},
         Bytes({0x0D, 0x0A, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x00}) + ",OK\r\n"},
        // A silent printer: the status buffer as the bridge blanked it.
        {"14", Failed(library_result::kNoReply), {14, ""}, blanks + "\r\n"},
    };
    for (const auto& c : cases) {
        kordal.calls.clear();
        files.writes.clear();
        // The lower-case name is found as well.
        Put("fct.txt", c.file);
        Put("FCTRSP.TXT", "old\r\n");
        kordal.queueReply("TrimiteTelegrama", c.reply);

        HandleFunction(ctx);

        EXPECT_EQ(Sent(), (std::vector<std::pair<int32_t, std::string>>{c.sent})) << c.file;
        EXPECT_EQ(files.content("FCTRSP.TXT"), c.answer) << c.file;
        EXPECT_FALSE(Has("fct.txt"));
        EXPECT_FALSE(Wrote("remove:FCTRSP.TXT"));
    }
    // Only the silent printer was shown.
    EXPECT_EQ(Boxes(), std::vector<Box>{Shown(kNoReplyText)});
}

TEST_F(AuxiliaryTest, FunctionThirtyTwoAnswersWithThePrintersDateAndTime) {
    const std::string status = Status({{6, 0x04}});
    // The expected dates take each reply byte's two hex digits as two decimal digits. 0x05 0x30
    // 0x14 0x25 0x12 0x05 becomes seconds 05, minutes 30, hour 14, day 25, month 12 and year 2005.
    const struct {
        KordalReply reply;
        std::string answer;
    } cases[] = {
        {Accepted(Bytes({0x05, 0x30, 0x14, 0x25, 0x12, 0x05}), status),
         status + ",25.12.2005 14:30:05\r\n"},
        // Midnight keeps its time in the answer.
        {Accepted(Bytes({0x00, 0x00, 0x00, 0x01, 0x01, 0x07}), status),
         status + ",01.01.2007 00:00:00\r\n"},
        {Failed(library_result::kNoReply), std::string(8, ' ') + ",30.12.1899 00:00:00\r\n"},
    };
    for (const auto& c : cases) {
        Put("FCT.TXT", "32");
        kordal.queueReply("TrimiteTelegrama", c.reply);
        HandleFunction(ctx);
        // Function 32 goes out under the date-and-time command code.
        EXPECT_EQ(kordal.calls.back().command, command_code::kReadDateTime);
        EXPECT_EQ(files.content("FCTRSP.TXT"), c.answer);
        EXPECT_FALSE(Has("FCT.TXT"));
    }
}

// Deleted without an answer, such a request would keep the sales
// application waiting for FCTRSP.TXT for ever: it is refused and stays.
TEST_F(AuxiliaryTest, AnUnknownFunctionSendsNothingKeepsTheOldAnswerAndIsRefused) {
    // The cases cover an unknown number, text, an empty file, 15, a negative number, a number too
    // large for any integer, and a file that cannot be read. Each sends nothing, keeps the old
    // answer, and leaves the request in place, refused.
    for (const std::string file : {"99", "abc", "", "15", "-14", "99999999999999999999", "(unreadable)"}) {
        ctx.status.refusedRequest.clear();
        files.clearFailures();
        Put("FCT.TXT", file);
        if (file == "(unreadable)") files.failOn(testing::FileOperation::Read, "FCT.TXT", EIO);
        Put("FCTRSP.TXT", "old\r\n");
        HandleFunction(ctx);
        EXPECT_TRUE(kordal.calls.empty()) << file;
        EXPECT_EQ(files.content("FCTRSP.TXT"), "old\r\n");
        EXPECT_TRUE(Has("FCT.TXT")) << file;
        EXPECT_EQ(ctx.status.refusedRequest, "FCT.TXT") << file;
        EXPECT_FALSE(ctx.status.refusedReason.empty());
    }
}

TEST_F(AuxiliaryTest, AFunctionAnswerThatCannotBeWrittenStillEndsTheRequest) {
    Put("FCT.TXT", "14");
    // Writing the answer fails. The request is still deleted, no answer exists, and no box is
    // shown.
    files.failOn(testing::FileOperation::Replace, "FCTRSP.TXT", EIO);
    HandleFunction(ctx);
    EXPECT_FALSE(Has("FCT.TXT"));
    EXPECT_FALSE(Has("FCTRSP.TXT"));
    EXPECT_TRUE(ui.boxes.empty());
}

// --- NEFISCAL.TXT ---

TEST_F(AuxiliaryTest, NonFiscalLinesArePrintedAndADollarStartsANewReceipt) {
    // Each receipt is command 17, then one 18 per line, then 19. A line that is only "$" once
    // trimmed closes the receipt and opens another, while "$x" is printed. A final CR LF adds no
    // empty line, and an empty file still gives 17 and 19.
    const std::string long45(45, 'x');
    const struct {
        std::string file;
        std::vector<std::pair<int32_t, std::string>> sent;
    } cases[] = {
        {"A\r\n$\r\nB\r\n", {{17, ""}, {18, "A"}, {19, ""}, {17, ""}, {18, "B"}, {19, ""}}},
        // An empty line prints empty; shorter lines are not padded, longer ones cut.
        {"A\r\n\r\n" + long45,
         {{17, ""}, {18, "A"}, {18, ""}, {18, long45.substr(0, 40)}, {19, ""}}},
        {"  $  \r\n$x", {{17, ""}, {19, ""}, {17, ""}, {18, "$x"}, {19, ""}}},
        {"", {{17, ""}, {19, ""}}},
    };
    for (const auto& c : cases) {
        kordal.calls.clear();
        ui.timerSwitches.clear();
        Put("NEFISCAL.TXT", c.file);
        TiparesteNefiscal(ctx);
        EXPECT_EQ(Sent(), c.sent) << c.file;
        EXPECT_FALSE(Has("NEFISCAL.TXT"));
        // Polling is switched off before the receipt and on again after it.
        EXPECT_EQ(ui.timerSwitches, (std::vector<bool>{false, true}));
        EXPECT_TRUE(ui.boxes.empty());
    }
}

// The third line's failure shows one box, and the receipt is still closed with 19.
TEST_F(AuxiliaryTest, APrinterFailureOnOneLineIsShownAndTheReceiptGoesOn) {
    Put("NEFISCAL.TXT", "A\r\nB\r\nC");
    kordal.queueReply("TrimiteTelegrama", Accepted());
    kordal.queueReply("TrimiteTelegrama", Accepted());
    kordal.queueReply("TrimiteTelegrama", Failed(library_result::kNoReply));
    TiparesteNefiscal(ctx);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int32_t, std::string>>{
                          {17, ""}, {18, "A"}, {18, "B"}, {18, "C"}, {19, ""}}));
    EXPECT_EQ(Boxes(), std::vector<Box>{Shown(kNoReplyText)});
    EXPECT_FALSE(Has("NEFISCAL.TXT"));
}

TEST_F(AuxiliaryTest, AnUnexpectedFailureLeavesTheNonFiscalFileForTheNextTick) {
    const struct {
        testing::FileOperation operation;
        // When the read fails, no command is sent. When the delete fails, 17, A, B and 19 have
        // been sent.
        std::size_t commandsSent;
    } cases[] = {
        // Unreadable: nothing is printed, so no receipt is left open.
        {testing::FileOperation::Read, 0},
        // Printed, but not deleted: it stays.
        {testing::FileOperation::Remove, 4},
    };
    for (const auto& c : cases) {
        kordal.calls.clear();
        ui.boxes.clear();
        ui.timerSwitches.clear();
        files.clearFailures();
        Put("NEFISCAL.TXT", "A\r\nB");
        files.failOn(c.operation, "NEFISCAL.TXT", EIO);

        TiparesteNefiscal(ctx);

        EXPECT_EQ(kordal.calls.size(), c.commandsSent);
        EXPECT_TRUE(Has("NEFISCAL.TXT"));
        // The error text is shown under the fixed title VELTAR2000 and written to ERR.TXT with CR
        // LF.
        EXPECT_EQ(Boxes(), (std::vector<Box>{{std::strerror(EIO), "VELTAR2000", Icon::None}}));
        EXPECT_EQ(files.content("ERR.TXT"), std::string(std::strerror(EIO)) + "\r\n");
        // Left off; the tick switches polling on again.
        EXPECT_EQ(ui.timerSwitches, std::vector<bool>{false});
    }
}

}  // namespace
}  // namespace veltar
