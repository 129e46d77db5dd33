// The one way into the shared directory, against every kind of file a
// member of the group can put under a name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/safe_file.h"

namespace veltar::safe_file {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary tree. "bridge" is the directory opened through Directory.
// "outside" holds a file, "secret", that links planted in "bridge" point at, so a test can check
// afterwards that nothing reached past the bridge.
class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "veltar-safe-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer that
        // pattern.data() gives. A null return stops the test before anything is made under the
        // pattern.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directory(root / "bridge");
        fs::create_directory(root / "outside");
        std::ofstream(root / "outside" / "secret", std::ios::binary) << "secret";
        // dir is opened only after both subdirectories exist. A failed open stops the test here,
        // before its body runs.
        dir = Directory((root / "bridge").string());
        ASSERT_TRUE(dir.ok());
    }
    // remove_all deletes links themselves, not what they point to, so the cleanup cannot reach
    // past root.
    void TearDown() override { fs::remove_all(root); }
    // This is the path the test itself uses to plant things. The code under test is reached only
    // through dir.fd() and the bare name.
    fs::path at(const std::string& name) const { return root / "bridge" / name; }

    fs::path root;
    Directory dir;
};

TEST_F(SafeFileTest, OnlyAnOrdinaryFileWithOneNameWithinItsBoundIsRead) {
    // Cases sit exactly at this bound, one byte over it, and a gigabyte over it.
    constexpr std::size_t kLimit = 1024;
    // Each case has a label for SCOPED_TRACE, a maker that plants something under the name (or
    // nothing, for the absent case), and the refusal ReadBounded must give for it.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        Refusal refusal;
    } cases[] = {
        {"ordinary file", [](const fs::path& p) { std::ofstream(p) << "x"; }, Refusal::kNone},
        {"empty file", [](const fs::path& p) { std::ofstream{p}; }, Refusal::kNone},
        {"exactly the bound", [](const fs::path& p) { std::ofstream(p) << std::string(kLimit, 'a'); },
         Refusal::kNone},
        {"absent", [](const fs::path&) {}, Refusal::kAbsent},
        {"link to a file outside",
         [this](const fs::path& p) { fs::create_symlink(root / "outside" / "secret", p); }, Refusal::kLink},
        {"dangling link", [](const fs::path& p) { fs::create_symlink("/nonexistent-veltar", p); },
         Refusal::kLink},
        {"FIFO nobody writes", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
         Refusal::kNotRegular},
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, Refusal::kNotRegular},
        {"socket",
         [](const fs::path& p) {
             // Binding an AF_UNIX socket creates a socket file at the path. Closing the descriptor
             // afterwards leaves that file in place.
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             // snprintf keeps the copy within sun_path and ends it with a zero byte.
             std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             ::close(s);
         },
         Refusal::kNotRegular},
        {"hard link to a file outside",
         [this](const fs::path& p) { fs::create_hard_link(root / "outside" / "secret", p); },
         Refusal::kHardLinked},
        {"one byte over the bound",
         [](const fs::path& p) { std::ofstream(p) << std::string(kLimit + 1, 'a'); }, Refusal::kTooLarge},
        {"sparse gigabyte", [](const fs::path& p) { std::ofstream{p}; fs::resize_file(p, 1ull << 30); },
         Refusal::kTooLarge},
    };
    // The counter gives each case its own name (F0.TXT, F1.TXT, …), so no case meets what an
    // earlier one left behind.
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "F" + std::to_string(i++) + ".TXT";
        c.make(at(name));
        // The one-second ceiling catches a read that blocks on the FIFO, waiting for a writer that
        // never comes, or that reads the sparse file through instead of refusing it by size.
        const auto start = std::chrono::steady_clock::now();
        const ReadResult read = ReadBounded(dir.fd(), name, kLimit);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(read.refusal, c.refusal) << Describe(name, read.refusal, read.error);
        // Content is present exactly when nothing was refused. For the empty file, that content is
        // an empty string.
        EXPECT_EQ(read.content.has_value(), c.refusal == Refusal::kNone);
        if (read.content) {
            EXPECT_LE(read.content->size(), kLimit);
        }
        // The same file is no place to append to or lock either (an absent
        // one is created, an ordinary one opened).
        const Opened opened = OpenOrCreate(dir.fd(), name, kSharedFileMode, true);
        // A file can take an append when nothing was refused, when it is absent (OpenOrCreate
        // creates it), or when it is too large (the bound limits reads only). Links, hard links
        // and non-regular files must give no descriptor.
        const bool usable = c.refusal == Refusal::kNone || c.refusal == Refusal::kAbsent ||
                            c.refusal == Refusal::kTooLarge;
        EXPECT_EQ(opened.fd >= 0, usable) << Describe(name, opened.refusal, opened.error);
        // The descriptor is closed so descriptors do not pile up over the twelve cases.
        if (opened.fd >= 0) ::close(opened.fd);
    }
    // This runs after every case, including the opens tried on both kinds of link. The outside
    // file must still hold exactly "secret".
    std::ifstream in(root / "outside" / "secret");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
}

TEST_F(SafeFileTest, ReplaceMakesANewFileAndNeverWritesThroughALink) {
    // Replace is aimed at a name where a symbolic link to the outside file already stands.
    fs::create_symlink(root / "outside" / "secret", at("BON.TXT"));
    ASSERT_EQ(Replace(dir.fd(), "BON.TXT", " 7\t\r\n", kSharedFileMode, true), 0);
    // The name now holds a file of its own, and the link's target is unchanged. This shows the
    // name was swapped, not opened and written through.
    EXPECT_FALSE(fs::is_symlink(at("BON.TXT")));
    std::ifstream in(root / "outside" / "secret");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
    struct stat info {};
    ASSERT_EQ(::lstat(at("BON.TXT").c_str(), &info), 0);
    // The mask 07777 drops the file-type bits. The permission bits must equal kSharedFileMode
    // exactly, so the mode Replace gives has to survive the process umask.
    EXPECT_EQ(info.st_mode & 07777, kSharedFileMode);
    // Nothing left behind but the answer.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "bridge"), fs::directory_iterator()), 1);
}

TEST_F(SafeFileTest, ASubDirectoryIsNeverEnteredThroughALink) {
    // The subdirectory name is first a symbolic link to "outside".
    fs::create_directory_symlink(root / "outside", at("Rap"));
    const Directory linked(dir, "Rap");
    EXPECT_FALSE(linked.ok());
    // The error must be ELOOP, the errno that POSIX open reports when O_NOFOLLOW meets a symbolic
    // link.
    EXPECT_EQ(linked.error(), ELOOP);
    fs::remove(at("Rap"));
    fs::create_directory(at("Rap"));
    // This Directory is opened relative to dir's descriptor, under a real directory this time.
    const Directory own(dir, "Rap");
    ASSERT_TRUE(own.ok());
    // Swapped for a link after the open: the descriptor stays on the real one.
    fs::rename(at("Rap"), at("Rap.old"));
    fs::create_directory_symlink(root / "outside", at("Rap"));
    // Replace resolves the name against own's descriptor, not against the path. The file therefore
    // lands in the renamed directory, and "outside" gets nothing.
    ASSERT_EQ(Replace(own.fd(), "20260101.1", "z", kSharedFileMode, false), 0);
    EXPECT_TRUE(fs::exists(at("Rap.old") / "20260101.1"));
    EXPECT_FALSE(fs::exists(root / "outside" / "20260101.1"));
}

}  // namespace
}  // namespace veltar::safe_file
