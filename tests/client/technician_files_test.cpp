// What the technician's page reads of the bridge directory: the end of
// Veltar.log and the Rap/ archive, on hostile ground (links, FIFOs, huge
// files, names that try to leave the directory).
#include "technician_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace veltar::client {
namespace {

namespace fs = std::filesystem;

class TechnicianFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name adds the process id and the test's own name, so each test in each process gets
        // a separate directory.
        dir_ = fs::temp_directory_path() / ("technician-files-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Paths are relative to the test directory, and binary mode keeps CR LF exactly as given.
    void put(const fs::path& relative, const std::string& bytes) {
        std::ofstream(dir_ / relative, std::ios::binary) << bytes;
    }
    std::string dir() const { return dir_.string(); }
    fs::path dir_;
};

TEST(ArchiveNameTest, OnlyTheBridgesOwnForm) {
    // Only fourteen digits, a dot and a till number of one to three digits pass. Any path part,
    // suffix, other separator, letter or empty name fails.
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"20261213154100.1", true},
        {"20261213154100.255", true},
        {"2026121315410.1", false},      // thirteen digits
        {"202612131541000.1", false},    // fifteen
        {"20261213154100.", false},      // no till number
        {"20261213154100.1234", false},  // a till number of four digits
        {"20261213154100.1.txt", false},
        {"20261213154100_1", false},
        {"../20261213154100.1", false},
        {"..", false},
        {"Veltar.log", false},
        {"", false},
        {"2026121315410a.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsArchiveName(c.name), c.valid) << c.name;
}

TEST_F(TechnicianFilesTest, LogTailGivesTheLastLinesInUtf8) {
    // CR LF lines in code page 1250: 0xBA is s with a cedilla.
    put("Veltar.log", "unu\r\ndoi\r\ntrei \xBA\r\npatru\r\n");
    // Asking for two of the four lines gives the last two, without CR LF and converted to UTF-8.
    const LogTail tail = ReadLogTail(dir(), 2);
    ASSERT_TRUE(tail.readable);
    EXPECT_EQ(tail.lines, (std::vector<std::string>{"trei \xC5\x9F", "patru"}));
    // Asking for more lines than the file holds gives all of them rather than failing.
    EXPECT_EQ(ReadLogTail(dir(), 100).lines.size(), 4u);
}

TEST_F(TechnicianFilesTest, HugeLogIsReadOnlyAtItsEndAndFromAWholeLine) {
    std::string big;  // code page 1250: 0xE2 is a with a circumflex
    // Every line carries its own number, so the last line shown identifies the true end of the
    // file.
    for (int i = 0; i < 100000; ++i) big += "r\xE2ndul " + std::to_string(i) + "\r\n";
    // The log is more than ten times the read bound, so a reader that took the whole file would
    // show up in the line count.
    ASSERT_GT(big.size(), 10 * kLogTailBytes);
    put("Veltar.log", big);
    const LogTail tail = ReadLogTail(dir(), 100000);
    ASSERT_TRUE(tail.readable);
    ASSERT_FALSE(tail.lines.empty());
    // Far fewer lines come back than were asked for, which shows only the end of the file was
    // read.
    EXPECT_LT(tail.lines.size(), 10000u);
    EXPECT_EQ(tail.lines.back(), "r\xC3\xA2ndul 99999");
    // The first line shown is whole, not the rest of one cut in the middle.
    EXPECT_EQ(tail.lines.front().rfind("r\xC3\xA2ndul ", 0), 0u) << tail.lines.front();
}

TEST_F(TechnicianFilesTest, LogThroughALinkAFifoOrMissingIsNotRead) {
    // A missing log gives readable false, not an empty tail.
    EXPECT_FALSE(ReadLogTail(dir(), 10).readable);  // missing
    put("secret", "not for the page\r\n");
    // The link points to a regular file in the same directory and is still refused, so no link at
    // the log's name is followed.
    fs::create_symlink(dir_ / "secret", dir_ / "Veltar.log");
    EXPECT_FALSE(ReadLogTail(dir(), 10).readable);
    fs::remove(dir_ / "Veltar.log");
    // A FIFO with no writer would block an open without O_NONBLOCK forever.
    ASSERT_EQ(::mkfifo((dir_ / "Veltar.log").c_str(), 0600), 0);
    // ReadLogTail must return, refusing the FIFO, instead of waiting for a writer.
    EXPECT_FALSE(ReadLogTail(dir(), 10).readable);
}

TEST_F(TechnicianFilesTest, ArchiveListsOnlyRegularFilesOfTheArchivesNamesNewestFirst) {
    fs::create_directories(dir_ / "Rap");
    put("Rap/20261212093000.1", "1#2#3\r\n");
    put("Rap/20261213100000.1", "4#5#6\r\n");
    put("Rap/notes.txt", "x");
    put("outside", "not for the page");
    // A link and a directory that both carry archive-style names must be left out of the listing,
    // like notes.txt.
    fs::create_symlink(dir_ / "outside", dir_ / "Rap/20261214100000.1");
    fs::create_directories(dir_ / "Rap/20261215100000.1");
    const ArchiveListing listing = ListArchive(dir(), 10);
    // Only the two regular files with archive names qualify.
    ASSERT_EQ(listing.files.size(), 2u);
    // Newest first: the fixed-width digit names sort by their digits, so the later one leads.
    EXPECT_EQ(listing.files[0].name, "20261213100000.1");
    // The size is in bytes, and "4#5#6\r\n" is seven bytes.
    EXPECT_EQ(listing.files[0].size, 7);
    EXPECT_EQ(listing.files[1].name, "20261212093000.1");
    EXPECT_FALSE(listing.more);

    // A limit of one cuts the list and sets more to say that files were left out.
    const ArchiveListing one = ListArchive(dir(), 1);
    ASSERT_EQ(one.files.size(), 1u);
    EXPECT_EQ(one.files[0].name, "20261213100000.1");
    EXPECT_TRUE(one.more);

    std::string bytes;
    EXPECT_EQ(ReadArchiveFile(dir(), "20261213100000.1", bytes), ArchiveRead::Ok);
    EXPECT_EQ(bytes, "4#5#6\r\n");
    // A link, a directory, a name outside the archive form, a path leaving the directory and a
    // missing file all give the same NotFound, so none can be told apart from the others.
    for (const char* refused : {"20261214100000.1", "20261215100000.1", "notes.txt", "../outside", "20261216100000.1"}) {
        EXPECT_EQ(ReadArchiveFile(dir(), refused, bytes), ArchiveRead::NotFound) << refused;
    }
}

TEST_F(TechnicianFilesTest, ArchiveThatIsALinkIsNotFollowedAndAnOversizedFileIsRefused) {
    fs::create_directories(dir_ / "elsewhere");
    put("elsewhere/20261213100000.1", "1\r\n");
    fs::create_symlink(dir_ / "elsewhere", dir_ / "Rap");
    // When Rap itself is a link, the listing is empty and the read refuses a file that does exist
    // behind the link.
    EXPECT_TRUE(ListArchive(dir(), 10).files.empty());
    std::string bytes;
    EXPECT_EQ(ReadArchiveFile(dir(), "20261213100000.1", bytes), ArchiveRead::NotFound);

    // The link is replaced by a real directory, so the size check below is reached.
    fs::remove(dir_ / "Rap");
    fs::create_directories(dir_ / "Rap");
    put("Rap/20261213100000.1", std::string(kArchiveFileBytes + 1, 'x'));
    // One byte over kArchiveFileBytes gives TooLarge rather than NotFound.
    EXPECT_EQ(ReadArchiveFile(dir(), "20261213100000.1", bytes), ArchiveRead::TooLarge);
}

}  // namespace
}  // namespace veltar::client
