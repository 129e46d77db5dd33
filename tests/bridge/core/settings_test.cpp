// Conf.ini: reading at start, creating it, taking over the older files, and
// the two helpers that read and write one key.
#include <gtest/gtest.h>

#include <cerrno>

#include "log.h"
#include "settings.h"
#include "test_context.h"

namespace veltar {
namespace {

using testing::FileOperation;

// This is what a first start writes: seven keys under [Mag], with CR LF line ends. Multiplu is
// written as 0 while the value in memory becomes fromInt(1).
const char* const kNewConf =
    "[Mag]\r\nComPort=0\r\nMultiplu=0\r\nTipInterfata=0\r\nTipMesaj=0\r\nTitlu=VELTAR\r\nNRPOS=1\r\n"
    "RaportZAutomat=0\r\n";

// The fixture inherits ctx, the fake files and the fake ui from ContextTest.
class StartupSettingsTest : public testing::ContextTest {
protected:
    // A complete Conf.ini with one key's line replaced.
    void writeConfWith(const std::string& key, const std::string& line) {
        // The fixture builds [Mag] with six keys, each set to "0" except Titlu, which is "T". The
        // named key's line is swapped for the given one, and RaportZAutomat is left out. For
        // example, ("NRPOS", "NRPOS=5") ends the file with "Titlu=T\r\nNRPOS=5\r\n".
        std::string content = "[Mag]\r\n";
        for (const char* k : {"ComPort", "Multiplu", "TipInterfata", "TipMesaj", "Titlu", "NRPOS"}) {
            // k is a const char*, so both comparisons go through std::string in order to compare
            // text rather than pointers.
            content += k == key ? line : std::string(k) + "=" + (k == std::string("Titlu") ? "T" : "0");
            content += "\r\n";
        }
        files.files[kConfFile] = content;
    }
};

TEST_F(StartupSettingsTest, FirstStartCreatesConfIniWithTheDefaultsInOrder) {
    ReadStartupSettings(ctx);
    EXPECT_EQ(files.content(kConfFile), kNewConf);
    EXPECT_EQ(ctx.settings.ComPort, 0);
    // The stored Multiplu=0 reads back as fromInt(1).
    EXPECT_EQ(ctx.settings.Multiplu, Amount::fromInt(1));
    EXPECT_EQ(ctx.settings.TipInterfata, 0);
    EXPECT_EQ(ctx.settings.TipMesaj, 0);
    EXPECT_EQ(ctx.settings.Titlu, "VELTAR");
    EXPECT_EQ(ctx.settings.NRPOS, 1);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(StartupSettingsTest, FillsTheResultCodeTexts) {
    ReadStartupSettings(ctx);
    // The texts are indexed by result code. Only codes 1, 3, 4, 5 and 10 have one; the others stay
    // empty.
    const auto& texts = ctx.command.MesajeRezultat;
    EXPECT_EQ(texts[1], "Eroare CRC: CRC prost! ");
    EXPECT_EQ(texts[3], "Eroare secventa data! ");
    EXPECT_EQ(texts[4], "Eroare comanda la imprimanta! ");
    EXPECT_EQ(texts[5], "Eroare terminator comanda! ");
    EXPECT_EQ(texts[10], "Lipsa comunicatie cu imprimanta. Verificati imprimanta! ");
    for (int code : {0, 2, 6, 7, 8, 9}) EXPECT_EQ(texts[code], "") << code;
}

TEST_F(StartupSettingsTest, FirstStartTakesOverTheOlderFilesAndDeletesThem) {
    files.files[kOldPortFile] = "2\r\n";
    // Only the first line of the older multiplier file counts. Its "1" is written to Conf.ini as
    // Multiplu=1 and gives fromInt(10000) in memory.
    files.files[kOldMultiplierFile] = "1\r\nignored\r\n";
    ReadStartupSettings(ctx);
    EXPECT_EQ(ctx.settings.ComPort, 2);
    EXPECT_EQ(ctx.settings.Multiplu, Amount::fromInt(10000));
    EXPECT_EQ(files.content(kConfFile),
              "[Mag]\r\nComPort=2\r\nMultiplu=1\r\nTipInterfata=0\r\nTipMesaj=0\r\n"
              "Titlu=VELTAR\r\nNRPOS=1\r\nRaportZAutomat=0\r\n");
    EXPECT_FALSE(files.exists(kOldPortFile));
    EXPECT_FALSE(files.exists(kOldMultiplierFile));
}

TEST_F(StartupSettingsTest, OlderFilesCountOnlyUnderTheirExactNames) {
    // Older files are taken over only under their exact names. These ones are neither read nor
    // deleted.
    files.files["comport.ini"] = "2\r\n";
    files.files["MULTIPLU.INI"] = "1\r\n";
    ReadStartupSettings(ctx);
    EXPECT_EQ(ctx.settings.ComPort, 0);
    EXPECT_EQ(ctx.settings.Multiplu, Amount::fromInt(1));
    EXPECT_TRUE(files.exists("comport.ini"));
    EXPECT_TRUE(files.exists("MULTIPLU.INI"));
    EXPECT_EQ(files.content(kConfFile), kNewConf);
}

TEST_F(StartupSettingsTest, OlderFileLinesFollowTheLeadingNumberRule) {
    // Each older file's leading number is read and rounded half to even, so "2.5x" gives 2 and
    // "3.5" gives 4. A number that does not fit ComPort gives 0. A multiplier of 0 or one that
    // cannot be read gives 1, and any other value gives 10000; the text written is the number
    // read.
    const struct {
        const char* port;
        const char* multiplier;
        int32_t comPort;
        int64_t multiplu;
        const char* confLines;
    } cases[] = {
        {"2.5x", "0.50 lei", 2, 10000, "ComPort=2\r\nMultiplu=0.5\r\n"},
        {"3.5", "abc", 4, 1, "ComPort=4\r\nMultiplu=0\r\n"},
        {"", "", 0, 1, "ComPort=0\r\nMultiplu=0\r\n"},
        {"99999999999", "-2", 0, 10000, "ComPort=0\r\nMultiplu=-2\r\n"},
    };
    for (const auto& c : cases) {
        // Files and settings are cleared so that every case is a first start.
        files.files.clear();
        ctx.settings = Settings{};
        files.files[kOldPortFile] = c.port;
        files.files[kOldMultiplierFile] = c.multiplier;
        ReadStartupSettings(ctx);
        EXPECT_EQ(ctx.settings.ComPort, c.comPort) << c.port;
        EXPECT_EQ(ctx.settings.Multiplu, Amount::fromInt(c.multiplu)) << c.multiplier;
        // Offset 7 skips "[Mag]\r\n", so only the first two key lines are compared.
        EXPECT_EQ(files.content(kConfFile).substr(7, std::string(c.confLines).size()), c.confLines);
    }
}

TEST_F(StartupSettingsTest, AnOlderFileThatCannotBeReadGivesTheDefaultAndIsStillDeleted) {
    files.files[kOldPortFile] = "5\r\n";
    // The read fails with EIO while the older file still exists, so the file is deleted all the
    // same.
    files.failOn(FileOperation::Read, kOldPortFile, EIO);
    ReadStartupSettings(ctx);
    EXPECT_EQ(ctx.settings.ComPort, 0);
    EXPECT_FALSE(files.exists(kOldPortFile));
}

TEST_F(StartupSettingsTest, PresentValuesFollowTheRuleOfEachKey) {
    // Multiplu is 1 for zero or text and 10000 for any other number, even 0.0001. NRPOS outside 1
    // to 255 falls back to 1, as do 256, -3, x and 255.4. Values inside that range are rounded
    // half to even, so 12.5 gives 12 and 13.5 gives 14. ComPort takes a leading integer even with
    // blanks around it; "COM3" gives 0, and a value beyond int32 keeps the earlier value.
    const struct {
        const char* key;
        const char* line;
        int32_t comPort;
        int64_t multiplu;
        int32_t tipInterfata;
        uint8_t nrpos;
    } cases[] = {
        {"Multiplu", "Multiplu=0", 0, 1, 0, 0},
        {"Multiplu", "Multiplu=5", 0, 10000, 0, 0},
        {"Multiplu", "Multiplu=abc", 0, 1, 0, 0},
        {"Multiplu", "Multiplu=0.0001", 0, 10000, 0, 0},
        {"NRPOS", "NRPOS=0", 0, 1, 0, 1},
        {"NRPOS", "NRPOS=256", 0, 1, 0, 1},
        {"NRPOS", "NRPOS=-3", 0, 1, 0, 1},
        {"NRPOS", "NRPOS=x", 0, 1, 0, 1},
        {"NRPOS", "NRPOS=255", 0, 1, 0, 255},
        {"NRPOS", "NRPOS=12.5", 0, 1, 0, 12},
        {"NRPOS", "NRPOS=13.5", 0, 1, 0, 14},
        {"NRPOS", "NRPOS=0.3", 0, 1, 0, 0},
        {"NRPOS", "NRPOS=255.4", 0, 1, 0, 1},
        {"ComPort", "ComPort=  3  ", 3, 1, 0, 0},
        {"ComPort", "ComPort=2.5", 2, 1, 0, 0},
        {"ComPort", "ComPort=-1", -1, 1, 0, 0},
        {"ComPort", "ComPort=COM3", 0, 1, 0, 0},
        {"ComPort", "ComPort=2147483648", 0, 1, 0, 0},  // does not fit: stays as it was
        {"TipInterfata", "TipInterfata=1 (fara fereastra)", 0, 1, 1, 0},
    };
    for (const auto& c : cases) {
        ctx.settings = Settings{};
        writeConfWith(c.key, c.line);
        // Every other key of the fixture reads 0, so NRPOS=0 gives 1 unless tested.
        uint8_t nrpos = std::string(c.key) == "NRPOS" ? c.nrpos : 1;
        ReadStartupSettings(ctx);
        EXPECT_EQ(ctx.settings.ComPort, c.comPort) << c.line;
        EXPECT_EQ(ctx.settings.Multiplu, Amount::fromInt(c.multiplu)) << c.line;
        EXPECT_EQ(ctx.settings.TipInterfata, c.tipInterfata) << c.line;
        EXPECT_EQ(ctx.settings.NRPOS, nrpos) << c.line;
        // Titlu=T is read back in every case.
        EXPECT_EQ(ctx.settings.Titlu, "T") << c.line;
    }
}

TEST_F(StartupSettingsTest, TheScheduledDayEndReportIsOnOnlyForAValidTime) {
    // The value becomes minutes since midnight, or -1 for off. It takes hours below 24 with one or
    // two digits, then exactly two minute digits below 60, and blanks around it are trimmed. "0"
    // turns the report off without a log entry; any other value that cannot be read is logged.
    const struct {
        const char* value;
        int32_t minutes;  // -1: off
        bool logged;      // a value that asks for a report and cannot be read
    } cases[] = {
        {"0", -1, false},        {"23:30", 23 * 60 + 30, false}, {"00:00", 0, false},
        {"7:05", 7 * 60 + 5, false}, {" 22:00 ", 22 * 60, false}, {"24:00", -1, true},
        {"12:60", -1, true},     {"12:5", -1, true},            {"1230", -1, true},
        {"12:30:00", -1, true},  {"ab:cd", -1, true},           {":30", -1, true},
        {"-1:30", -1, true},
    };
    for (const auto& c : cases) {
        files.files.clear();
        ctx.settings = Settings{};
        files.files[kConfFile] = std::string(kNewConf);
        const std::string conf = files.files[kConfFile];
        // Everything from "RaportZAutomat=" onward is replaced, so the key is always the last
        // line.
        files.files[kConfFile] = conf.substr(0, conf.find("RaportZAutomat=")) +
                                 "RaportZAutomat=" + c.value + "\r\n";
        ReadStartupSettings(ctx);
        EXPECT_EQ(ctx.settings.RaportZAutomat, c.minutes) << c.value;
        // The log names the key only for a value that cannot be read.
        EXPECT_EQ(files.content(kLogFile).find("RaportZAutomat") != std::string::npos, c.logged)
            << c.value;
    }
}

TEST_F(StartupSettingsTest, EmptyOrMissingKeysAreWrittenWithTheirDefaults) {
    // A value of only blanks counts as missing. Missing keys are appended after the last line of
    // [Mag], before its blank line and before the next section.
    files.files[kConfFile] = "[Mag]\r\nComPort=4\r\nTitlu=   \r\nNRPOS=7\r\n\r\n[Alta]\r\nx=1\r\n";
    ReadStartupSettings(ctx);
    EXPECT_EQ(ctx.settings.ComPort, 4);
    EXPECT_EQ(ctx.settings.Titlu, "VELTAR");
    EXPECT_EQ(ctx.settings.NRPOS, 7);
    EXPECT_EQ(files.content(kConfFile),
              "[Mag]\r\nComPort=4\r\nTitlu=VELTAR\r\nNRPOS=7\r\nMultiplu=0\r\nTipInterfata=0\r\n"
              "TipMesaj=0\r\nRaportZAutomat=0\r\n\r\n[Alta]\r\nx=1\r\n");
}

TEST_F(StartupSettingsTest, ConfIniUnderAnotherCaseIsReadAndKeptUnderItsName) {
    // The file name, section and key match without regard to case, and the value is trimmed. The
    // file is rewritten under its own name with the missing keys added. Because a Conf.ini exists,
    // this is not a first start, so the older port file is kept.
    files.files["conf.INI"] = "[mag]\r\ntitlu = Magazin 1 \r\n";
    files.files[kOldPortFile] = "2\r\n";
    ReadStartupSettings(ctx);
    EXPECT_EQ(ctx.settings.Titlu, "Magazin 1");
    EXPECT_FALSE(files.exists(kConfFile));
    EXPECT_TRUE(files.exists(kOldPortFile));  // not a first start
    EXPECT_EQ(files.content("conf.INI"),
              "[mag]\r\ntitlu = Magazin 1 \r\nComPort=0\r\nMultiplu=0\r\nTipInterfata=0\r\n"
              "TipMesaj=0\r\nNRPOS=1\r\nRaportZAutomat=0\r\n");
}

TEST_F(StartupSettingsTest, AConfIniThatCannotBeWrittenLeavesTheValuesInMemory) {
    // The rewrite fails with EROFS. The values read still stand in memory, and no box appears.
    files.failOn(FileOperation::Replace, kConfFile, EROFS);
    files.files[kOldPortFile] = "3\r\n";
    ReadStartupSettings(ctx);
    EXPECT_EQ(ctx.settings.ComPort, 3);
    EXPECT_EQ(ctx.settings.Titlu, "VELTAR");
    EXPECT_FALSE(files.exists(kConfFile));
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(StartupSettingsTest, AConfIniThatCannotBeReadIsLoggedAndLeftAsItIs) {
    writeConfWith("TipInterfata", "TipInterfata=1");
    const std::string before = files.content(kConfFile);
    // The read fails with EACCES. The defaults are used, the file is not rewritten, and the log
    // line carries the error text.
    files.failOn(FileOperation::Read, kConfFile, EACCES);
    ReadStartupSettings(ctx);
    EXPECT_EQ(ctx.settings.TipInterfata, 0);
    EXPECT_EQ(files.content(kConfFile), before);
    EXPECT_NE(files.content(kLogFile).find("Fisierul Conf.ini nu se poate citi (Permission "
                                           "denied): se folosesc valorile implicite.\",13"),
              std::string::npos)
        << files.content(kLogFile);
}

class IniHelpersTest : public testing::ContextTest {};

TEST_F(IniHelpersTest, ReadGivesTheTrimmedValueOrTheEmptyText) {
    // With no file, the result is the empty text, the same as for a missing key.
    EXPECT_EQ(CitesteIni(ctx, "Mag", "Titlu"), "");  // no file
    // Lines before any section do not count. Key and value are trimmed, and an "=" inside the
    // value stays, so "  Titlu =  A = B  " gives "A = B".
    files.files[kConfFile] = "; settings\r\nTitlu=outside\r\n[Mag]\r\n  Titlu =  A = B  \r\nGol=\r\n";
    EXPECT_EQ(CitesteIni(ctx, "Mag", "Titlu"), "A = B");
    EXPECT_EQ(CitesteIni(ctx, "mag", "TITLU"), "A = B");
    EXPECT_EQ(CitesteIni(ctx, "Mag", "Gol"), "");
    EXPECT_EQ(CitesteIni(ctx, "Mag", "Lipsa"), "");
    EXPECT_EQ(CitesteIni(ctx, "Alta", "Titlu"), "");
    // A read failure also gives the empty text.
    files.failOn(FileOperation::Read, kConfFile, EIO);
    EXPECT_EQ(CitesteIni(ctx, "Mag", "Titlu"), "");
}

TEST_F(IniHelpersTest, WriteReplacesInPlaceAndAppendsNewKeysAtTheEndOfTheSection) {
    // ScrieIni returns nonzero on success. The expected result shows the rewrite: LF line ends
    // become CR LF, and an existing key is replaced where it stands. A new key goes at the end of
    // its section, before the blank line, and a new section goes at the end of the file.
    files.files[kConfFile] = "[Mag]\nComPort=1\nNRPOS=2\n\n[Alta]\nNRPOS=9\n";
    EXPECT_NE(ScrieIni(ctx, "Mag", "NRPOS", "5"), 0);
    EXPECT_NE(ScrieIni(ctx, "Mag", "Titlu", "X"), 0);
    EXPECT_NE(ScrieIni(ctx, "Noua", "K", "v"), 0);
    EXPECT_EQ(files.content(kConfFile),
              "[Mag]\r\nComPort=1\r\nNRPOS=5\r\nTitlu=X\r\n\r\n[Alta]\r\nNRPOS=9\r\n[Noua]\r\nK=v\r\n");
}

// Found by fuzzing: a name written with blanks around it added a second line
// that no read found, and every read kept the old value.
TEST_F(IniHelpersTest, NamesWithBlanksAroundThemMeanTheSameKey) {
    files.files[kConfFile] = "[Mag]\r\nComPort=0\r\n";
    // Section and key are trimmed before matching, so the existing ComPort line is replaced rather
    // than a second one being added.
    EXPECT_NE(ScrieIni(ctx, " Mag ", "ComPort ", "3"), 0);
    EXPECT_EQ(files.content(kConfFile), "[Mag]\r\nComPort=3\r\n");
    EXPECT_EQ(CitesteIni(ctx, "Mag", "ComPort"), "3");
    EXPECT_EQ(CitesteIni(ctx, " Mag", "\tComPort "), "3");
}

TEST_F(IniHelpersTest, WriteRefusesMoreThan255CharactersWithABox) {
    // Exactly 255 characters are accepted without a box.
    const std::string limit(255, 'v');
    EXPECT_NE(ScrieIni(ctx, "Mag", "Titlu", limit), 0);
    EXPECT_EQ(CitesteIni(ctx, "Mag", "Titlu"), limit);
    EXPECT_TRUE(ui.boxes.empty());

    for (auto [key, value] : {std::pair{std::string("Titlu"), std::string(256, 'w')},
                              std::pair{std::string(256, 'k'), std::string("v")}}) {
        ui.boxes.clear();
        // -1, together with one box, marks the length refusal. Other refusals return 0 without a
        // box.
        EXPECT_EQ(ScrieIni(ctx, "Mag", key, value), -1);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, "Can't write more than 255 characters for key or value.");
        EXPECT_EQ(ui.boxes[0].title, "VELTAR2000");
        EXPECT_EQ(ui.boxes[0].buttons, Buttons::Ok);
    }
    EXPECT_EQ(CitesteIni(ctx, "Mag", "Titlu"), limit);
}

TEST_F(IniHelpersTest, WriteThatWouldForgeFurtherLinesFailsAndChangesNothing) {
    files.files[kConfFile] = "[Mag]\r\nComPort=1\r\n";
    // Each case would add or break a line: a CR or LF in the value, an "=" or a CR in the key, a
    // bracketed key, or an empty key. Each returns 0 and leaves the file byte for byte.
    const std::pair<std::string, std::string> cases[] = {
        {"Titlu", "X\r\nComPort=9"}, {"Titlu", "X\nNRPOS=0"}, {"Com=Port", "1"},
        {"[Mag]", "1"},              {"", "1"},               {"Ti\rtlu", "1"},
    };
    for (const auto& [key, value] : cases) {
        EXPECT_EQ(ScrieIni(ctx, "Mag", key, value), 0) << key;
    }
    EXPECT_EQ(files.content(kConfFile), "[Mag]\r\nComPort=1\r\n");
}

TEST_F(IniHelpersTest, WriteFailsRatherThanOverwriteAFileItCannotRead) {
    files.files[kConfFile] = "[Mag]\r\nComPort=3\r\n";
    // The write must read the file first. When that read fails, it returns 0 instead of writing a
    // file rebuilt without the old content.
    files.failOn(FileOperation::Read, kConfFile, EIO);
    EXPECT_EQ(ScrieIni(ctx, "Mag", "NRPOS", "2"), 0);
    EXPECT_EQ(files.content(kConfFile), "[Mag]\r\nComPort=3\r\n");
}

}  // namespace
}  // namespace veltar
