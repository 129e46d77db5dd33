// The interim and day-end reports: the day-end reply read into the report
// line, the archive in Rap, RSPRAPZ.TXT, and the ready check around the report.
#include "exchange/reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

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

// The ready check gives up after this many status queries (command 14). Each failed query shows a
// box and waits 1000 ms, so a printer that never answers costs this many queries, boxes and waits.
constexpr int kReadyCheckAttempts = 60;
// What ERR.TXT must hold when the ready check gives up before the report is sent. RAPZ.TXT then
// stays in place for the next cycle.
const char* const kPrinterSilentErr =
    "Raportul Z nu s-a putut executa: imprimanta nu raspunde. Se reincearca la urmatorul ciclu.";

// A 20-character reply field: the number with leading zeros, a sign first.
std::string Field(const std::string& number) {
    // Splits off a leading minus and left-pads the digits with zeros to 20 characters, the sign
    // included. For example, "-1000000" gives "-", then 12 zeros, then the seven digits; an empty
    // number gives 20 zeros. The number must not have more than 20 characters.
    const bool negative = !number.empty() && number[0] == '-';
    const std::string digits = negative ? number.substr(1) : number;
    return (negative ? "-" : "") + std::string(20 - digits.size() - negative, '0') + digits;
}

// The figures of one day-end reply. Left at their defaults, they give kDefaultLine and the archive
// and answer contents that the tests compare against.
struct ZFigures {
    std::string counterA = "42";
    // In hundredths of the old leu. With FactorLeu 10000 and two decimals, 1234500 reads as 1.23,
    // 2500000 as 2.5, -1000000 as -1, 99 as 0 and 3734999 as 3.74.
    std::array<std::string, 6> amounts{"1234500", "0", "2500000", "-1000000", "99", "3734999"};
    std::string counterB = "7";
    // seconds, minutes, hours, day, month, year
    std::string moment = Bytes({0x58, 0x59, 0x23, 0x31, 0x12, 0x07});
};

// The 166 bytes of the day-end reply.
std::string ZReply(const ZFigures& z = {}) {
    // Field order: counterA, the six amounts, counterB, then the six moment bytes. That makes 8 ×
    // 20 + 6 = 166 bytes. Each field therefore starts at a multiple of 20, and the tests below
    // rely on that when they overwrite fields by offset.
    std::string reply = Field(z.counterA);
    for (const std::string& amount : z.amounts) reply += Field(amount);
    return reply + Field(z.counterB) + z.moment;
}

// The reply as BufRaspuns holds it: the data, the library's zero byte, blanks.
std::string AsBuffer(const std::string& data) {
    // The zero byte marks where the data ends, so ScrieRapZinBD must ignore the blanks after it.
    // Padding to kReplySize reproduces the whole reply buffer rather than only its data.
    std::string buffer = data + '\0';
    buffer.resize(CommandState::kReplySize, ' ');
    return buffer;
}

// In the line, counterB comes right after counterA, ahead of the amounts. The line ends with the
// date and time taken from the BCD moment bytes, for example 0x58 seconds giving 58.
const char* const kDefaultLine = "42#7#1.23#0#2.5#-1#0#3.74#31.12.2007#23:59:58";

class ReportsTest : public testing::ExchangeTest {
protected:
    // Fixing the clock at 2007-12-31 23:59:59 makes the archive name predictable:
    // Rap/20071231235959 plus the POS number 1 as extension.
    void SetUp() override {
        ExchangeTest::SetUp();
        clock.set(DateTime{2007, 12, 31, 23, 59, 59});
    }

    // Starting from "untouched" shows whether ScrieRapZinBD wrote the line at all. Every call is
    // expected to succeed, even for an empty reply, which yields "".
    std::string Line(const std::string& replyData) {
        std::string line = "untouched";
        EXPECT_TRUE(ScrieRapZinBD(ctx, replyData, line));
        return line;
    }

    // rfind with position 0 can only match at the start, so this collects the fake file system's
    // names beginning with "Rap/".
    std::vector<std::string> ArchiveFiles() const {
        std::vector<std::string> names;
        for (const auto& [name, content] : files.files) {
            if (name.rfind("Rap/", 0) == 0) names.push_back(name);
        }
        return names;
    }

    // The exports called, in order, with the command code of each exchange.
    std::vector<std::string> Calls() const {
        // Exchanges carry a command code of zero or more. Other exports, such as the time-out
        // calls, have none, so they are told apart by their port.
        std::vector<std::string> seen;
        for (const auto& call : kordal.calls) {
            seen.push_back(call.function + (call.command >= 0
                                                ? " " + std::to_string(call.command)
                                                : " port " + std::to_string(call.port)));
        }
        return seen;
    }
};

// --- The report line ---

TEST_F(ReportsTest, ReportLineHoldsEveryFieldOfTheReplyAndIsArchived) {
    // The amounts are hundredths of the old leu; the line gives new lei with
    // two decimals; 3.734999 + 0.00001 rounds up to 3.74.
    EXPECT_EQ(Line(AsBuffer(ZReply())), kDefaultLine);
    // A single archive file, named after the fixed clock and the POS number, holds the same line
    // plus CRLF. No log entry means no step failed.
    EXPECT_EQ(ArchiveFiles(), (std::vector<std::string>{"Rap/20071231235959.1"}));
    EXPECT_EQ(files.content("Rap/20071231235959.1"), std::string(kDefaultLine) + "\r\n");
    EXPECT_TRUE(files.directories.count("Rap"));
    EXPECT_TRUE(Log().empty());
}

// Each case changes only the first amount, so the other fields stay at their defaults.
TEST_F(ReportsTest, AmountsFollowTheLeuFactorTheDecimalsAndTheRegionalSeparator) {
    const struct {
        int64_t factorLeu;
        int decimals;
        char separator;
        std::string field;
        std::string expected;
    } cases[] = {
        {10000, 2, '.', "1234500", "1.23"},
        {1, 0, '.', "1234500", "12345"},
        {1, 2, '.', "1234567", "12345.67"},
        {10000, 2, ',', "1250000", "1,25"},
        // A half of the last decimal goes up: 1.225 + 0.00001.
        {10000, 2, '.', "1225000", "1.23"},
        {1, 0, '.', "50", "1"},
        {10000, 2, '.', "-2345678", "-2.35"},
    };
    for (const auto& c : cases) {
        ctx.money.FactorLeu = Amount::fromInt(c.factorLeu);
        ctx.money.NrZecimale = c.decimals;
        ctx.regional.decimal = c.separator;
        ZFigures z;
        z.amounts[0] = c.field;
        const std::string line = Line(AsBuffer(ZReply(z)));
        // The first amount starts at index 5, just after "42#7#", and runs to the next '#'.
        EXPECT_EQ(line.substr(5, line.find('#', 5) - 5), c.expected) << c.field;
    }
}

// The clock is moved away from the reply's moment so that a fallback to now shows in the output:
// 11.12.2026 for the date, 10:30:15 for the time.
TEST_F(ReportsTest, DateAndTimeCarryOverOrFallBackToNow) {
    clock.set(DateTime{2026, 12, 11, 10, 30, 15});
    const struct {
        std::string moment;  // seconds, minutes, hours, day, month, year
        std::string dateAndTime;
        std::vector<LogEntry> log;
    } cases[] = {
        {Bytes({0x58, 0x59, 0x23, 0x31, 0x12, 0x07}), "31.12.2007#23:59:58", {}},
        {Bytes({0x00, 0x00, 0x00, 0x01, 0x01, 0x30}), "01.01.1930#00:00:00", {}},
        // Month 13 is January of the next year; days run into the next month.
        {Bytes({0x00, 0x00, 0x12, 0x15, 0x13, 0x07}), "15.01.2008#12:00:00", {}},
        {Bytes({0x00, 0x00, 0x12, 0x32, 0x01, 0x07}), "01.02.2007#12:00:00", {}},
        {Bytes({0x00, 0x00, 0x12, 0x29, 0x02, 0x07}), "01.03.2007#12:00:00", {}},
        {Bytes({0x00, 0x00, 0x12, 0x29, 0x02, 0x08}), "29.02.2008#12:00:00", {}},
        // Seconds and minutes carry into the next unit.
        {Bytes({0x75, 0x59, 0x08, 0x01, 0x01, 0x07}), "01.01.2007#09:00:15", {}},
        // No day, no month: no date; 24 hours or more: no time. Now is used.
        {Bytes({0x00, 0x00, 0x12, 0x00, 0x05, 0x07}), "11.12.2026#12:00:00", {}},
        {Bytes({0x00, 0x00, 0x12, 0x10, 0x00, 0x07}), "11.12.2026#12:00:00", {}},
        {Bytes({0x00, 0x00, 0x24, 0x01, 0x01, 0x07}), "01.01.2007#10:30:15", {}},
        {Bytes({0x00, 0x60, 0x23, 0x01, 0x01, 0x07}), "01.01.2007#10:30:15", {}},
        // A half above 9 cannot be read: that part stays zero, the other is kept.
        {Bytes({0x00, 0x00, 0x12, 0x3A, 0x12, 0x07}),
         "30.12.1899#12:00:00",
         {{"ScrieRapZinBD: Type mismatch", 13}}},
        {Bytes({0x00, 0x0F, 0x12, 0x31, 0x12, 0x07}),
         "31.12.2007#00:00:00",
         {{"ScrieRapZinBD: Type mismatch", 13}}},
    };
    for (const auto& c : cases) {
        files.files.erase(kLogFile);
        ZFigures z;
        z.moment = c.moment;
        const std::string line = Line(AsBuffer(ZReply(z)));
        // "dd.mm.yyyy#hh:mm:ss" is 19 characters, so the date and time are the last 19 characters
        // of the line.
        EXPECT_EQ(line.substr(line.size() - 19), c.dateAndTime);
        EXPECT_EQ(Log(), c.log) << c.dateAndTime;
    }
}

// Each unreadable field becomes 0 and adds one log entry, while the fields around it are still
// read.
TEST_F(ReportsTest, AFieldThatCannotBeReadStaysZeroAndTheRestIsRead) {
    ZFigures z;
    z.counterA = "";
    std::string reply = ZReply(z);
    // Offset 0 is counterA; text that is not a number gives "Type mismatch" with code 13.
    reply.replace(0, 20, "   12 apples        ");
    // Offset 140 is the seventh field, counterB. The value does not fit in 32 bits, so it logs
    // Overflow with code 6.
    reply.replace(140, 20, "00000000009999999999");  // beyond 32 bits
    // Offset 60 is the third amount, so 2.5 becomes 0 in the expected line.
    reply.replace(60, 20, "99999999999999999999");   // beyond any amount
    EXPECT_EQ(Line(AsBuffer(reply)), "0#0#1.23#0#0#-1#0#3.74#31.12.2007#23:59:58");
    EXPECT_EQ(Log(), (std::vector<LogEntry>{{"ScrieRapZinBD: Type mismatch", 13},
                                            {"ScrieRapZinBD: Overflow", 6},
                                            {"ScrieRapZinBD: Overflow", 6}}));

    // A reply cut short loses only the fields it does not hold.
    files.files.erase(kLogFile);
    // The first 60 bytes hold only counterA and the first two amounts. CounterB, amounts 2 to 5,
    // the date and the time fail: seven failures. The date falls back to 30.12.1899 here, not to
    // now.
    EXPECT_EQ(Line(ZReply().substr(0, 60)),
              "42#0#1.23#0#0#0#0#0#30.12.1899#00:00:00");
    // Seven fields fail; the log writes a burst of one line three times and
    // counts the rest, so the count lines are read back as what they stand for.
    FlushLogRepeats(ctx);
    // The log collapses repeats, so a count line stands for several failures. The total is read
    // back to get the full number of failures.
    std::size_t failures = 0;
    for (const LogEntry& entry : Log()) {
        // " [repetat de " is 13 characters, so the repeat count starts 13 characters after the
        // match.
        const std::size_t count = entry.text.find(" [repetat de ");
        failures += count == std::string::npos ? 1 : std::stoul(entry.text.substr(count + 13));
    }
    EXPECT_EQ(failures, 7u);
}

// With NRPOS 17 and the clock at 2008-01-02 03:04:05, the archive name takes both. Because Rap
// already exists, creating it must not log an error.
TEST_F(ReportsTest, TheArchiveNameHasTheMomentAndThePosNumber) {
    clock.set(DateTime{2008, 1, 2, 3, 4, 5});
    ctx.settings.NRPOS = 17;
    files.directories.insert("Rap");
    Line(AsBuffer(ZReply()));
    EXPECT_EQ(ArchiveFiles(), (std::vector<std::string>{"Rap/20080102030405.17"}));
    // An existing directory is no failure.
    EXPECT_TRUE(Log().empty());
}

// Both reports fall in the same clock second, so they share one name. The second report's content
// wins.
TEST_F(ReportsTest, TwoReportsInTheSameSecondReplaceTheSameArchiveFile) {
    Line(AsBuffer(ZReply()));
    ZFigures second;
    second.counterA = "43";
    EXPECT_EQ(Line(AsBuffer(ZReply(second))).substr(0, 3), "43#");
    EXPECT_EQ(ArchiveFiles(), (std::vector<std::string>{"Rap/20071231235959.1"}));
    EXPECT_EQ(files.content("Rap/20071231235959.1").substr(0, 3), "43#");
    // Replaced in one step each time, never deleted first.
    EXPECT_EQ(std::count(files.writes.begin(), files.writes.end(), "replace:Rap/20071231235959.1"),
              2);
    EXPECT_EQ(std::count(files.writes.begin(), files.writes.end(), "remove:Rap/20071231235959.1"),
              0);
}

// Three forms of empty: a zero byte followed by blanks, 251 blanks, and nothing at all. Each gives
// an empty line and no archive file.
TEST_F(ReportsTest, AnEmptyReplyWritesNoArchive) {
    for (const std::string& reply : {AsBuffer(""), std::string(251, ' '), std::string()}) {
        EXPECT_EQ(Line(reply), "");
        EXPECT_TRUE(ArchiveFiles().empty());
    }
    // The directory is made ready all the same.
    EXPECT_TRUE(files.directories.count("Rap"));
}

// Creating Rap fails with EACCES and is logged. Writing the archive then fails with ENOENT,
// because the directory is missing, and that is logged too. The line is still returned.
TEST_F(ReportsTest, AStepThatFailsIsLoggedAndTheNextOneRuns) {
    files.failOn(testing::FileOperation::CreateDirectory, "Rap", EACCES);
    EXPECT_EQ(Line(AsBuffer(ZReply())), kDefaultLine);
    EXPECT_TRUE(ArchiveFiles().empty());
    EXPECT_EQ(Log(), (std::vector<LogEntry>{{std::string("ScrieRapZinBD: ") + std::strerror(EACCES),
                                             EACCES},
                                            {std::string("ScrieRapZinBD: ") + std::strerror(ENOENT),
                                             ENOENT}}));
}

// --- The day-end report ---

TEST_F(ReportsTest, DayEndReportArchivesAndAnswersInRspRapZ) {
    // VANZARI.TXT is present to show that a day-end request is handled alone in its tick.
    Put("RAPZ.TXT", "");
    Put("VANZARI.TXT", "sale");
    Put("RSPRAPZ.TXT", "older report\r\n");
    kordal.replyToCommand(command_code::kReport, Accepted(ZReply()));

    EXPECT_EQ(HandleDayEndReport(ctx), TickFlow::EndTick);

    const std::string expected = std::string(kDefaultLine) + "\r\n";
    EXPECT_EQ(files.content("RSPRAPZ.TXT"), expected);
    EXPECT_EQ(files.content("Rap/20071231235959.1"), expected);
    EXPECT_FALSE(Has("RAPZ.TXT"));
    EXPECT_TRUE(Has("VANZARI.TXT"));  // the sale waits for the next tick
    // The old answer is overwritten, not removed and then written again.
    EXPECT_EQ(std::count(files.writes.begin(), files.writes.end(), "remove:RSPRAPZ.TXT"), 0);
    // The ready check, then the report under the long time-out.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"TrimiteTelegrama 14", "TimeOut60 port 3",
                                                 "TrimiteTelegrama 33", "TimeOut6 port 3"}));
    // The report telegram carries "G"; the interim report below sends "F".
    EXPECT_EQ(kordal.callsTo("TrimiteTelegrama")[1].payload, "G");
    // A ready check that succeeds at once still waits 1000 ms, and only once.
    EXPECT_EQ(ui.waits, (std::vector<int>{1000}));
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ReportsTest, AnEmptyReplyDeletesTheOldAnswer) {
    Put("RAPZ.TXT", "");
    Put("RSPRAPZ.TXT", "older report\r\n");
    kordal.replyToCommand(command_code::kReport, Accepted(""));
    EXPECT_EQ(HandleDayEndReport(ctx), TickFlow::EndTick);
    EXPECT_FALSE(Has("RSPRAPZ.TXT"));
    EXPECT_FALSE(Has("RAPZ.TXT"));
    EXPECT_TRUE(ArchiveFiles().empty());
}

// Two silent replies, then an accepted one, then the report. Each attempt waits, successful or
// not, which gives three waits. Only the failures show a box, and each box comes before its wait.
TEST_F(ReportsTest, ReadyCheckShowsEveryFailureAndWaitsAfterEveryAttempt) {
    Put("RAPZ.TXT", "");
    kordal.queueReply("TrimiteTelegrama", Failed(library_result::kNoReply));
    kordal.queueReply("TrimiteTelegrama", Failed(library_result::kNoReply));
    kordal.queueReply("TrimiteTelegrama", Accepted());
    kordal.queueReply("TrimiteTelegrama", Accepted(ZReply()));

    EXPECT_EQ(HandleDayEndReport(ctx), TickFlow::EndTick);

    EXPECT_EQ(kordal.commands(), (std::vector<int32_t>{14, 14, 14, 33}));
    EXPECT_EQ(Boxes(), (std::vector<Box>{{kNoReplyText, ctx.settings.Titlu, Icon::None},
                                         {kNoReplyText, ctx.settings.Titlu, Icon::None}}));
    EXPECT_EQ(ui.journal, (std::vector<std::string>{"box:" + std::string(kNoReplyText),
                                                    "wait:1000",
                                                    "box:" + std::string(kNoReplyText),
                                                    "wait:1000", "wait:1000"}));
    EXPECT_EQ(files.content("RSPRAPZ.TXT"), std::string(kDefaultLine) + "\r\n");
}

// The printer's status query always fails, so the ready check runs out and the report is never
// sent. The request and the previous answer stay as they were, and the failure goes to ERR.TXT.
TEST_F(ReportsTest, APrinterThatNeverAnswersLeavesTheRequestForTheNextTick) {
    Put("RAPZ.TXT", "");
    Put("RSPRAPZ.TXT", "older report\r\n");
    kordal.replyToCommand(command_code::kPrinterStatus, Failed(library_result::kNoReply));

    EXPECT_EQ(HandleDayEndReport(ctx), TickFlow::EndTick);

    // Nothing but status queries reached the printer.
    EXPECT_EQ(kordal.commands(), std::vector<int32_t>(kReadyCheckAttempts, 14));
    EXPECT_TRUE(kordal.callsTo("TimeOut60").empty());
    EXPECT_EQ(ui.boxes.size(), std::size_t{kReadyCheckAttempts});
    EXPECT_EQ(ui.waits, std::vector<int>(kReadyCheckAttempts, 1000));
    EXPECT_TRUE(Has("RAPZ.TXT"));
    EXPECT_EQ(files.content("RSPRAPZ.TXT"), "older report\r\n");
    EXPECT_EQ(files.content("ERR.TXT"), std::string(kPrinterSilentErr) + "\r\n");
    EXPECT_TRUE(ArchiveFiles().empty());

    // The printer is still silent, so calling ScrieRaspunsRapZ directly must return false.
    kordal.calls.clear();
    int32_t index = 0;
    EXPECT_FALSE(ScrieRaspunsRapZ(ctx, index));
}

TEST_F(ReportsTest, AFailureBeforeTheReportIsSentKeepsTheRequest) {
    Put("RAPZ.TXT", "");
    Put("RSPRAPZ.TXT", "older report\r\n");
    // The fake UI throws while a box or wait is open, right after the first status query. The
    // report is never sent, and ERR.TXT gets the error's text in the retry message.
    ui.whileOpen = [] { throw RuntimeError(error_number::kOutOfRange, "Subscript out of range"); };

    EXPECT_EQ(HandleDayEndReport(ctx), TickFlow::EndTick);

    EXPECT_EQ(kordal.commands(), (std::vector<int32_t>{14}));
    EXPECT_TRUE(Has("RAPZ.TXT"));
    EXPECT_EQ(files.content("RSPRAPZ.TXT"), "older report\r\n");
    EXPECT_EQ(files.content("ERR.TXT"),
              "Raportul Z nu s-a putut executa: Subscript out of range. Se reincearca la "
              "urmatorul ciclu.\r\n");
}

// Replies are queued in order: status, report, status. After a failed report only a status query
// follows, never a second 33.
TEST_F(ReportsTest, AFailedReportIsNotSentAgainAndItsFiguresAreStillRecorded) {
    const struct {
        const char* name;
        testing::KordalReply report;
        std::string expectedAnswer;  // empty: RSPRAPZ.TXT deleted
    } cases[] = {
        {"silent", Failed(library_result::kNoReply), ""},
        // Refused by its status, yet with the day's figures: the status query
        // that follows must not put its own data in their place.
        {"refused", Accepted(ZReply(), Status({{4, 0x08}})), std::string(kDefaultLine) + "\r\n"},
    };
    // Each case starts from empty files, calls and boxes, so the earlier case leaves nothing
    // behind.
    for (const auto& c : cases) {
        files.files.clear();
        files.directories.clear();
        kordal.calls.clear();
        ui.boxes.clear();
        Put("RAPZ.TXT", "");
        Put("RSPRAPZ.TXT", "older report\r\n");
        kordal.queueReply("TrimiteTelegrama", Accepted("status data"));
        kordal.queueReply("TrimiteTelegrama", c.report);
        kordal.queueReply("TrimiteTelegrama", Accepted("status data"));

        EXPECT_EQ(HandleDayEndReport(ctx), TickFlow::EndTick);

        EXPECT_EQ(kordal.commands(), (std::vector<int32_t>{14, 33, 14})) << c.name;
        // The long time-out does not outlast the report.
        EXPECT_EQ(kordal.callsTo("TimeOut6").size(), 1u);
        // A silent report deletes the old answer. A refused report that still carries figures
        // writes them.
        EXPECT_EQ(files.content("RSPRAPZ.TXT"), c.expectedAnswer) << c.name;
        EXPECT_EQ(Has("RSPRAPZ.TXT"), !c.expectedAnswer.empty());
        EXPECT_FALSE(Has("RAPZ.TXT"));
        EXPECT_TRUE(ui.boxes.empty());
    }
}

// The first status query succeeds and the report gets no reply. The status query after it then
// fails all 60 times. The request is still consumed, and no ERR.TXT appears, because the report
// has already gone out.
TEST_F(ReportsTest, AReadyCheckThatGivesUpAfterTheReportStillEndsTheRequest) {
    Put("RAPZ.TXT", "");
    kordal.queueReply("TrimiteTelegrama", Accepted());
    kordal.queueReply("TrimiteTelegrama", Failed(library_result::kNoReply));
    kordal.replyToCommand(command_code::kPrinterStatus, Failed(library_result::kNoReply));

    EXPECT_EQ(HandleDayEndReport(ctx), TickFlow::EndTick);

    // One status query, the report, then the full ready check.
    EXPECT_EQ(kordal.commands().size(), std::size_t{2 + kReadyCheckAttempts});
    EXPECT_EQ(ui.boxes.size(), std::size_t{kReadyCheckAttempts});
    EXPECT_FALSE(Has("RAPZ.TXT"));
    EXPECT_FALSE(Has("ERR.TXT"));
}

// A failed write of the answer is logged with its errno. It neither stops the archive nor keeps
// the request.
TEST_F(ReportsTest, AnAnswerThatCannotBeWrittenIsLogged) {
    Put("RAPZ.TXT", "");
    kordal.replyToCommand(command_code::kReport, Accepted(ZReply()));
    files.failOn(testing::FileOperation::Replace, "RSPRAPZ.TXT", EIO);

    EXPECT_EQ(HandleDayEndReport(ctx), TickFlow::EndTick);

    EXPECT_EQ(Log(), (std::vector<LogEntry>{
                         {std::string("ScrieRaspunsRapZ: ") + std::strerror(EIO), EIO}}));
    EXPECT_TRUE(Has("Rap/20071231235959.1"));
    EXPECT_FALSE(Has("RAPZ.TXT"));
}

// --- The interim report ---

TEST_F(ReportsTest, InterimReportRunsUnderTheLongTimeOutAndIsDeletedInAnyCase) {
    // The interim report sends "F" under the long time-out, with no ready check. rapx.txt is
    // deleted whether the printer answers or not, and only a silent printer shows a box.
    const struct {
        testing::KordalReply reply;
        std::vector<Box> boxes;
    } cases[] = {
        {Accepted(), {}},
        {Failed(library_result::kNoReply), {{kNoReplyText, ctx.settings.Titlu, Icon::None}}},
    };
    for (const auto& c : cases) {
        kordal.calls.clear();
        ui.boxes.clear();
        Put("rapx.txt", "");
        kordal.queueReply("TrimiteTelegrama", c.reply);

        HandleInterimReport(ctx);

        EXPECT_EQ(Calls(), (std::vector<std::string>{"TimeOut60 port 3", "TrimiteTelegrama 33",
                                                     "TimeOut6 port 3"}));
        EXPECT_EQ(kordal.callsTo("TrimiteTelegrama")[0].payload, "F");
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_FALSE(Has("rapx.txt"));
    }
}

}  // namespace
}  // namespace veltar
