// Veltar.log, ERR.TXT and the standard failure path.
#include <gtest/gtest.h>

#include <cerrno>

#include "log.h"
#include "platform.h"
#include "test_context.h"

namespace veltar {
namespace {

using testing::FileOperation;

// The clock is fixed at 14:05:09 on 7 March 2026, so every time stamp in the expected lines is
// known.
class LogTest : public testing::ContextTest {
protected:
    void SetUp() override { clock.set({2026, 3, 7, 14, 5, 9}); }
};

// A line is the quoted time stamp ending in a colon and a space, then the quoted text, then the
// bare number, then CRLF. Quotes inside the text are copied as they are, not doubled.
TEST_F(LogTest, LineHoldsQuotedTimeQuotedTextAndTheBareNumber) {
    const struct {
        const char* text;
        int32_t number;
        const char* line;
    } cases[] = {
        {"3.011Permission denied", 13, "\"07.03.2026 14:05:09: \",\"3.011Permission denied\",13\r\n"},
        {"a, \"b\"", 0, "\"07.03.2026 14:05:09: \",\"a, \"b\"\",0\r\n"},
        {"x", -5, "\"07.03.2026 14:05:09: \",\"x\",-5\r\n"},
        {"", 100, "\"07.03.2026 14:05:09: \",\"\",100\r\n"},
    };
    for (const auto& c : cases) {
        files.files.clear();
        ScrieLog(ctx, c.text, c.number);
        EXPECT_EQ(files.content(kLogFile), c.line);
    }
}

TEST_F(LogTest, LinesAreAppendedInOrderEachWithItsOwnTime) {
    files.files[kLogFile] = "earlier\r\n";
    // At exactly midnight the stamp is the date alone, as FormatDateTime writes it. The existing
    // content stays in front of the appended lines.
    clock.set({2026, 3, 7, 0, 0, 0});
    ScrieLog(ctx, "one", 1);
    clock.advanceSeconds(1);
    ScrieLog(ctx, "two", 2);
    clock.advanceSeconds(1);
    ScrieLog(ctx, "three", 3);
    EXPECT_EQ(files.content(kLogFile),
              "earlier\r\n"
              "\"07.03.2026: \",\"one\",1\r\n"
              "\"07.03.2026 00:00:01: \",\"two\",2\r\n"
              "\"07.03.2026 00:00:02: \",\"three\",3\r\n");
}

// The single failed append shows the system message in an OK box titled VELTAR2000. A line then
// stands in for the lost one, holding the text 1.011 and the errno as its number.
TEST_F(LogTest, AFailedLineIsReplacedByTheFailureCodeAfterABox) {
    files.failOn(FileOperation::Append, kLogFile, ENOSPC, 1);
    ScrieLog(ctx, "lost", 7);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "No space left on device");
    EXPECT_EQ(ui.boxes[0].title, "VELTAR2000");
    EXPECT_EQ(ui.boxes[0].buttons, Buttons::Ok);
    EXPECT_EQ(files.content(kLogFile), "\"07.03.2026 14:05:09: \",\"1.011\"," +
                                           std::to_string(ENOSPC) + "\r\n");
}

TEST_F(LogTest, ALogOutOfReachPassesTheFailureToTheCaller) {
    files.failOn(FileOperation::Append, kLogFile, EACCES);
    try {
        ScrieLog(ctx, "lost", 7);
        ADD_FAILURE() << "no failure passed on";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), EACCES);
    }
    EXPECT_EQ(ui.boxTexts(), std::vector<std::string>{"Permission denied"});
    EXPECT_FALSE(files.exists(kLogFile));
}

// ERR.TXT is rewritten whole each time, so only the second text is left. Each text is also logged
// with the prefix ScrieErrInFis: and the number 0, and no box is shown.
TEST_F(LogTest, ErrorFileHoldsOnlyTheLatestTextAndEveryTextIsLogged) {
    EXPECT_FALSE(ScrieErrInFis(ctx, "Prima eroare"));
    EXPECT_FALSE(ScrieErrInFis(ctx, "A doua eroare"));
    EXPECT_EQ(files.content(kErrorFile), "A doua eroare\r\n");
    EXPECT_EQ(files.content(kLogFile),
              "\"07.03.2026 14:05:09: \",\"ScrieErrInFis:Prima eroare\",0\r\n"
              "\"07.03.2026 14:05:09: \",\"ScrieErrInFis:A doua eroare\",0\r\n");
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(LogTest, ErrorFileIsReplacedInOneStepNeverDeletedFirst) {
    files.files[kErrorFile] = "old\r\n";
    ScrieErrInFis(ctx, "new");
    // writes lists operations in order. ERR.TXT is replaced in one operation, not removed and then
    // written, and the log append follows it.
    EXPECT_EQ(files.writes, (std::vector<std::string>{"replace:ERR.TXT", "append:Veltar.log"}));
}

TEST_F(LogTest, ErrorFileThatCannotBeReplacedKeepsTheOldTextAndTheNewOneIsLogged) {
    files.files[kErrorFile] = "old\r\n";
    // The replace failure leaves the old text in place and shows no box, but the log line is still
    // written.
    files.failOn(FileOperation::Replace, kErrorFile, EBUSY);
    EXPECT_FALSE(ScrieErrInFis(ctx, "new"));
    EXPECT_EQ(files.content(kErrorFile), "old\r\n");
    EXPECT_EQ(files.content(kLogFile), "\"07.03.2026 14:05:09: \",\"ScrieErrInFis:new\",0\r\n");
    EXPECT_TRUE(ui.boxes.empty());
}

// A direct ScrieLog call passes a lasting append failure on; through ScrieErrInFis the same
// failure is swallowed.
TEST_F(LogTest, ErrorFileFailuresAreSilentEvenWhenTheLogIsOutOfReach) {
    files.failOn(FileOperation::Replace, kErrorFile, EROFS);
    files.failOn(FileOperation::Append, kLogFile, EROFS);
    EXPECT_NO_THROW(ScrieErrInFis(ctx, "new"));
    // Only the log writer's own box.
    EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(LogTest, ErrorFileStaysOneLineWhenTheTextHoldsALineBreak) {
    ScrieErrInFis(ctx, "Eroare Tranzactie: a\r\nb");
    // CR and LF each become a space, so "a\r\nb" becomes "a  b" with two spaces.
    EXPECT_EQ(files.content(kErrorFile), "Eroare Tranzactie: a  b\r\n");
}

TEST_F(LogTest, StandardFailureShowsTheDescriptionAndLogsTheCodeWithIt) {
    const struct {
        bool showBox;
        bool withDescription;
        std::size_t boxes;
        const char* logged;
    } cases[] = {
        {true, true, 1, "3.011No such file or directory"},
        {false, true, 0, "3.011No such file or directory"},
        {true, false, 1, "3.011"},
    };
    for (const auto& c : cases) {
        ui.boxes.clear();
        files.files.clear();
        // The box shows only the system description. The logged text is the code, with the
        // description added only when withDescription is set. The number is ENOENT in every case.
        StandardFailure(ctx, "3.011", SystemError(ENOENT), c.showBox, c.withDescription);
        ASSERT_EQ(ui.boxes.size(), c.boxes);
        if (c.boxes == 1) {
            EXPECT_EQ(ui.boxes[0].text, "No such file or directory");
            EXPECT_EQ(ui.boxes[0].title, kProgramTitle);
            EXPECT_EQ(ui.boxes[0].buttons, Buttons::Ok);
        }
        EXPECT_EQ(files.content(kLogFile), "\"07.03.2026 14:05:09: \",\"" +
                                               std::string(c.logged) + "\"," +
                                               std::to_string(ENOENT) + "\r\n");
    }
}

}  // namespace
}  // namespace veltar

namespace veltar {
namespace {

// A fault that lasts: the lines of one failing round, offered again and again.
class LogBoundTest : public testing::ContextTest {
protected:
    void SetUp() override { clock.set({2026, 3, 7, 14, 0, 0}); }

    // Cuts each line's text field out: it starts after the first "," separator and ends before the
    // last quote-comma.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const std::string& line : SplitLines(files.content(kLogFile))) {
            const std::size_t at = line.find("\",\"") + 3;
            texts.push_back(line.substr(at, line.rfind("\",") - at));
        }
        return texts;
    }
};

// The first three rounds are written as they are, and the other 97 are only counted. When a new
// text comes, one count line per pending text is written first. Each is stamped with the last
// repeat's time: 14:00:00 plus 99 seconds is 14:01:39.
TEST_F(LogBoundTest, ARepeatingRoundIsWrittenThreeTimesThenCountedUntilSomethingNewIsSaid) {
    // Two lines a round (a box and its WriteDisplay line), a round a second.
    for (int round = 0; round < 100; ++round) {
        ScrieLog(ctx, "box", 0);
        ScrieLog(ctx, "WriteDisplay:box", 100);
        clock.advanceSeconds(1);
    }
    EXPECT_EQ(Texts(), (std::vector<std::string>{"box", "WriteDisplay:box", "box",
                                                 "WriteDisplay:box", "box",
                                                 "WriteDisplay:box"}));
    ScrieLog(ctx, "printer back", 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "box", "WriteDisplay:box", "box", "WriteDisplay:box", "box",
                           "WriteDisplay:box",
                           "box [repetat de 97 ori pana la 07.03.2026 14:01:39]",
                           "WriteDisplay:box [repetat de 97 ori pana la 07.03.2026 14:01:39]",
                           "printer back"}));
    // The count line keeps the number of the line it stands for.
    EXPECT_NE(files.content(kLogFile).find("14:01:39]\",100\r\n"), std::string::npos);
}

// The three writes at 14:00:00 are kept and the 900 repeats are counted. A count is written at
// each full hour: 3600 / 10 = 360 up to 15:00, 360 more up to 16:00. FlushLogRepeats writes the
// last 180 up to 16:30, which is 9000 seconds after the start.
TEST_F(LogBoundTest, ACountIsWrittenAtLeastOnceAnHourAndAtTheEnd) {
    for (int k = 0; k < 3; ++k) ScrieLog(ctx, "gone", 0);
    // One line every ten seconds for two and a half hours.
    for (int k = 0; k < 900; ++k) {
        clock.advanceSeconds(10);
        ScrieLog(ctx, "gone", 0);
    }
    FlushLogRepeats(ctx);
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[3], "gone [repetat de 360 ori pana la 07.03.2026 15:00:00]");
    EXPECT_EQ(texts[4], "gone [repetat de 360 ori pana la 07.03.2026 16:00:00]");
    EXPECT_EQ(texts[5], "gone [repetat de 180 ori pana la 07.03.2026 16:30:00]");
    // Nothing left to count: a second flush writes nothing.
    FlushLogRepeats(ctx);
    EXPECT_EQ(Texts().size(), 6u);
}

TEST_F(LogBoundTest, ALogMovedAwayOrFullStartsAfresh) {
    for (int k = 0; k < 5; ++k) ScrieLog(ctx, "gone", 0);
    // Deleted by somebody: the line is written again at once, not counted.
    files.files.erase(kLogFile);
    // The pending counts are not written into the new file; it holds the one line.
    ScrieLog(ctx, "gone", 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"gone"}));

    // Full: its counts go into it, it becomes Veltar.log.1 (the older one
    // goes), and the new log starts with the line.
    files.files[kOldLogFile] = "oldest\r\n";
    // After the fresh start, two more lines are written and the last two are counted. That is why
    // the rotated file holds a count of 2.
    for (int k = 0; k < 4; ++k) ScrieLog(ctx, "gone", 0);
    // Padding the log to kLogRotateBytes makes the next write move it to kOldLogFile.
    files.files[kLogFile] += std::string(kLogRotateBytes, 'x') + "\r\n";
    ScrieLog(ctx, "next", 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"next"}));
    const std::string old = files.content(kOldLogFile);
    EXPECT_EQ(old.find("oldest"), std::string::npos);
    EXPECT_NE(old.find("\"gone [repetat de 2 ori"), std::string::npos);
}

TEST_F(LogBoundTest, ALogThatCannotBeMovedIsWrittenOn) {
    files.files[kLogFile] = std::string(kLogRotateBytes, 'x') + "\r\n";
    files.failOn(FileOperation::Rename, kLogFile, EACCES);
    // When the rename fails, the line goes into the oversized log and no old log is created.
    ScrieLog(ctx, "still written", 0);
    EXPECT_EQ(Texts().back(), "still written");
    EXPECT_FALSE(files.exists(kOldLogFile));
}

}  // namespace
}  // namespace veltar
