// The real services on a real temporary directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "failure.h"
#include "platform.h"

namespace veltar {
namespace {

namespace fs = std::filesystem;

TEST(SplitLines, EndsALineAtCrAtCrLfOrAtTheEnd) {
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"\r\n", {""}},
        {"a\nb\r\n", {"a\nb"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\tb\x9a\r\n", {"a\tb\x9a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitLines(c.text), c.lines) << testing::PrintToString(std::string(c.text));
    }
}

class DirectoryFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "veltar-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    void put(const std::string& name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
    }
    std::string get(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

TEST_F(DirectoryFilesTest, FindFileIgnoresCaseGivesTheNameOnDiskAndSkipsDirectories) {
    DirectoryFiles files(dir);
    put("VANZARI.txt", "x");
    fs::create_directory(dir / "Rap");
    EXPECT_EQ(files.findFile("vanzari.TXT"), "VANZARI.txt");
    EXPECT_EQ(files.findFile("rap"), std::nullopt);
    EXPECT_EQ(files.findFile("BON.TXT"), std::nullopt);
    put("Rap/Z_0001.txt", "x");
    EXPECT_EQ(files.findFile("Rap/z_0001.TXT"), "Rap/Z_0001.txt");

    put("comport.ini", "1");
    put("COMPORT.ini", "2");
    EXPECT_EQ(files.findFile("COMPORT.ini"), "COMPORT.ini");
    EXPECT_EQ(files.findFile("Comport.INI"), "COMPORT.ini");  // the first in byte order
}

TEST_F(DirectoryFilesTest, ReadLinesKeepsTheBytesAndSplitsAtLineEnds) {
    put("a.txt", "1\r\n2\r3\xE2");
    EXPECT_EQ(DirectoryFiles(dir).readLines("a.txt"),
              (std::vector<std::string>{"1", "2", "3\xE2"}));
}

TEST_F(DirectoryFilesTest, ReplaceSwapsTheWholeFileAndLeavesNoTemporaryBehind) {
    DirectoryFiles files(dir);
    files.replace("ERR.TXT", "prima\r\n");
    EXPECT_EQ(get("ERR.TXT"), "prima\r\n");
    files.replace("ERR.TXT", "a doua\r\n");
    EXPECT_EQ(get("ERR.TXT"), "a doua\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"ERR.TXT"});
}

TEST_F(DirectoryFilesTest, AReaderNeverSeesAReplacedFileHalfWritten) {
    // STARE.TXT is replaced without waiting for the disk, the answers with
    // it; a reader polling meanwhile must see one whole version or the other.
    const std::string first(48 * 1024, 'a');
    const std::string second(64 * 1024, 'b');
    for (const bool flushed : {true, false}) {
        SCOPED_TRACE(flushed ? "replace" : "replaceUnflushed");
        DirectoryFiles files(dir);
        files.replace("STARE.TXT", first);
        std::atomic<bool> done{false};
        std::atomic<int> reads{0};
        std::atomic<int> torn{0};
        std::thread reader([&] {
            while (!done) {
                std::ifstream in(dir / "STARE.TXT", std::ios::binary);
                const std::string seen((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
                if (seen != first && seen != second) ++torn;
                ++reads;
            }
        });
        for (int i = 0; i < 200; ++i) {
            const std::string& content = i % 2 == 0 ? second : first;
            if (flushed) {
                files.replace("STARE.TXT", content);
            } else {
                files.replaceUnflushed("STARE.TXT", content);
            }
        }
        done = true;
        reader.join();
        EXPECT_GT(reads.load(), 0);
        EXPECT_EQ(torn.load(), 0);
        EXPECT_EQ(entries(), std::vector<std::string>{"STARE.TXT"});
    }
}

TEST_F(DirectoryFilesTest, ReplaceWorksInsideASubDirectory) {
    // The day-end archive lives in Rap; its temporary file must be made
    // beside the target, not in a directory named after it.
    DirectoryFiles files(dir);
    files.createDirectory("Rap");
    files.replace("Rap/20071231235959.1", "linie\r\n");
    files.replace("Rap/20071231235959.1", "alta\r\n");
    EXPECT_EQ(get("Rap/20071231235959.1"), "alta\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"Rap"});
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Rap"), fs::directory_iterator()), 1);
}

// Whatever had the name before (a member's set-id program, a private file)
// and whatever the umask, a file the bridge writes gets the shared mode: a
// bridge started by a privileged account must never hand a member's bytes
// back with the old bits.
TEST_F(DirectoryFilesTest, WrittenFilesGetTheSharedModeNeverTheOldOne) {
    const struct {
        const char* what;
        mode_t umask;
        int oldMode;  // -1: no file before
    } cases[] = {
        {"new file, usual umask", 022, -1},
        {"new file, strict umask", 077, -1},
        {"old file set-uid and set-gid", 022, 06755},
        {"old private file", 022, 0600},
        {"old file sticky and open to all", 0, 01777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"Conf.ini", "Veltar.log"}) {
            fs::remove(dir / name);
            if (c.oldMode >= 0) {
                put(name, "\x7f" "ELF member's bytes");
                ASSERT_EQ(::chmod((dir / name).c_str(), static_cast<mode_t>(c.oldMode)), 0);
            }
        }
        const mode_t old = ::umask(c.umask);
        DirectoryFiles files(dir);
        files.replace("Conf.ini", "[Setari]\r\n");
        const bool fresh = c.oldMode < 0;
        if (fresh) files.append("Veltar.log", "linie\r\n");
        ::umask(old);
        struct stat info {};
        ASSERT_EQ(::stat((dir / "Conf.ini").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0664u);
        if (fresh) {
            ASSERT_EQ(::stat((dir / "Veltar.log").c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0664u);
        }
    }
}

TEST_F(DirectoryFilesTest, ReplaceThatFailsKeepsTheOldFile) {
    DirectoryFiles files(dir);
    fs::create_directory(dir / "Rap");
    put("Rap/x", "");
    // rename cannot put a file over a non-empty directory.
    try {
        files.replace("Rap", "text");
        ADD_FAILURE() << "no failure";
    } catch (const RuntimeError& e) {
        EXPECT_TRUE(e.number() == EISDIR || e.number() == ENOTEMPTY || e.number() == EEXIST)
            << e.number();
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"Rap"});
}

TEST_F(DirectoryFilesTest, AppendCreatesAndExtends) {
    DirectoryFiles files(dir);
    files.append("Veltar.log", "a\r\n");
    files.append("Veltar.log", "b\r\n");
    EXPECT_EQ(get("Veltar.log"), "a\r\nb\r\n");
}

TEST_F(DirectoryFilesTest, FailuresCarryErrnoAndTheSystemDescription) {
    DirectoryFiles files(dir);
    const struct {
        const char* what;
        std::function<void()> call;
        int errnum;
    } cases[] = {
        {"read", [&] { files.readAll("lipsa.txt"); }, ENOENT},
        {"remove", [&] { files.remove("lipsa.txt"); }, ENOENT},
        {"append", [&] { files.append("nu/exista.txt", "x"); }, ENOENT},
        {"mkdir twice", [&] { files.createDirectory("Rap"); files.createDirectory("Rap"); }, EEXIST},
        {"find in a missing directory", [] { DirectoryFiles("/nonexistent-veltar").findFile("x"); },
         ENOENT},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), c.errnum) << c.what;
            EXPECT_EQ(e.description(), std::strerror(c.errnum)) << c.what;
        }
    }
}

TEST_F(DirectoryFilesTest, RemoveAndCreateDirectoryWork) {
    DirectoryFiles files(dir);
    put("SERTAR.TXT", "");
    files.remove("SERTAR.TXT");
    files.createDirectory("Rap");
    EXPECT_EQ(entries(), std::vector<std::string>{"Rap"});
    EXPECT_TRUE(fs::is_directory(dir / "Rap"));
}

// A symbolic link in the bridge directory is never followed: a name there
// must not make the bridge read, write, create or lock a file elsewhere.
TEST_F(DirectoryFilesTest, SymbolicLinksAreNeverFollowed) {
    const fs::path outside = dir / "outside";
    fs::create_directory(outside);
    fs::create_directory(dir / "bridge");
    std::ofstream(outside / "target", std::ios::binary) << "afara\r\n";
    DirectoryFiles files((dir / "bridge").string());
    for (const char* name : {"VANZARI.TXT", "Veltar.log", "BON.TXT", "Veltar.lock"}) {
        fs::create_symlink(outside / "target", dir / "bridge" / name);
    }
    fs::create_directory_symlink(outside, dir / "bridge" / "Rap");

    const struct {
        const char* what;
        std::function<void()> call;
        int errnum;  // 0: no failure
    } cases[] = {
        {"a link is no request", [&] { EXPECT_EQ(files.findFile("vanzari.txt"), std::nullopt); }, 0},
        {"nor has it a stamp", [&] { EXPECT_EQ(files.stamp("VANZARI.TXT"), std::nullopt); }, 0},
        {"nor is it read", [&] { files.readAll("VANZARI.TXT"); }, ELOOP},
        {"the log is not written through it", [&] { files.append("Veltar.log", "x\r\n"); }, ELOOP},
        {"an answer replaces the link, not its target",
         [&] {
             files.replace("BON.TXT", " 1\t\r\n");
             EXPECT_FALSE(fs::is_symlink(dir / "bridge" / "BON.TXT"));
         },
         0},
        {"no file goes through a linked sub-directory",
         [&] { files.replace("Rap/20260101000000.1", "z\r\n"); }, ELOOP},
        {"nor is one looked up there", [&] { files.findFile("Rap/target"); }, ELOOP},
        {"the lock is not taken through it",
         [&] { EXPECT_FALSE(AnotherInstanceRuns((dir / "bridge").string())); }, 0},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            EXPECT_EQ(c.errnum, 0) << c.what << ": no failure";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), c.errnum) << c.what;
        }
    }
    std::ifstream in(outside / "target", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "afara\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// A member swaps a name with a trap while the bridge works (renameat2 with
// RENAME_EXCHANGE, as fast as the kernel allows): a fixed number of swaps,
// and not one write or read may reach outside the bridge directory, nor one
// open hang on a FIFO.
TEST_F(DirectoryFilesTest, SwapsDuringWorkNeverEscapeNorHang) {
    constexpr int kSwaps = 1000;
    const fs::path bridge = dir / "bridge";
    const fs::path outside = dir / "outside";
    fs::create_directories(bridge / "Rap");
    fs::create_directory(outside);
    std::ofstream(outside / "secret", std::ios::binary) << "secret\r\n";
    const struct {
        const char* what;
        std::function<void()> trap;  // makes bridge/"trap", swapped with `name`
        const char* name;
        std::function<void(DirectoryFiles&)> work;
    } cases[] = {
        {"Rap swapped with a link during day-end archives",
         [&] { fs::create_directory_symlink(outside, bridge / "trap"); }, "Rap",
         [](DirectoryFiles& files) { files.replace("Rap/20260101000000.1", "Z\r\n"); }},
        {"VANZARI.TXT swapped with a FIFO during reads",
         [&] { ASSERT_EQ(::mkfifo((bridge / "trap").c_str(), 0666), 0); }, "VANZARI.TXT",
         [](DirectoryFiles& files) {
             const std::string text = files.readAll("VANZARI.TXT");
             EXPECT_EQ(text, "PAINE\t2\t3\tA\t\r\n");
         }},
        {"VANZARI.TXT swapped with a link to a secret during reads",
         [&] { fs::create_symlink(outside / "secret", bridge / "trap"); }, "VANZARI.TXT",
         [](DirectoryFiles& files) { EXPECT_NE(files.readAll("VANZARI.TXT"), "secret\r\n"); }},
        {"the log swapped with a hard link to a file outside during appends",
         [&] { fs::create_hard_link(outside / "secret", bridge / "trap"); }, "Veltar.log",
         [](DirectoryFiles& files) { files.append("Veltar.log", "linie\r\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(bridge / "trap");
        if (std::string(c.name) != "Rap") {
            std::ofstream(bridge / c.name, std::ios::binary) << "PAINE\t2\t3\tA\t\r\n";
        }
        c.trap();
        DirectoryFiles files(bridge.string());
        std::atomic<bool> done{false};
        std::thread swapper([&] {
            for (int i = 0; i < kSwaps; ++i) {
                ::renameat2(AT_FDCWD, (bridge / c.name).c_str(), AT_FDCWD, (bridge / "trap").c_str(),
                            RENAME_EXCHANGE);
            }
            done = true;
        });
        int served = 0;
        int refused = 0;
        while (!done) {
            try {
                c.work(files);
                ++served;
            } catch (const RuntimeError&) {
                ++refused;  // refused as it should be, or the name was away
            }
        }
        swapper.join();
        EXPECT_GT(served + refused, 0);
        // Zero escapes: the outside holds its one file, unchanged.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
        std::ifstream in(outside / "secret", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret\r\n");
        fs::remove_all(bridge / c.name);
    }
}

TEST_F(DirectoryFilesTest, OnlyOneInstancePerDirectory) {
    {
        InstanceLock first(dir);
        EXPECT_FALSE(first.heldElsewhere());
        InstanceLock second(dir);
        EXPECT_TRUE(second.heldElsewhere());
        EXPECT_TRUE(AnotherInstanceRuns(dir));
    }
    InstanceLock afterwards(dir);
    EXPECT_FALSE(afterwards.heldElsewhere());
    // The lock is the directory's own: no file a member deletes or replaces
    // in it lets a second copy start.
    for (const char* name : {"Veltar.lock", "lock"}) std::ofstream(dir / name) << "";
    fs::remove(dir / "Veltar.lock");
    EXPECT_TRUE(InstanceLock(dir).heldElsewhere());
    EXPECT_FALSE(AnotherInstanceRuns("/nonexistent-veltar"));
}

TEST(ProgramDirectory, IsTheDirectoryOfTheRunningProgram) {
    EXPECT_EQ(ProgramDirectory(), fs::canonical("/proc/self/exe").parent_path().string());
}

// The program's directory holds the program and, in an install, veltar.dir;
// the bridge directory named there is a sub-directory "data" of the fixture.
TEST_F(DirectoryFilesTest, BridgeDirectoryIsTheOneNamedBesideTheProgramElseTheProgramsOwn) {
    const std::string program = dir.string();
    EXPECT_EQ(BridgeDirectory(program), program);  // a plain copy: no setting

    fs::create_directory(dir / "data");
    put("file", "");
    const std::string data = (dir / "data").string();
    const struct {
        std::string setting;
        std::string bridge;  // empty: the start must fail
    } cases[] = {
        {data, data},
        {data + "\n", data},
        {data + "\r\n", data},
        {data + "/\n", data},
        {data + "\nignored second line\n", data},
        {"/\n", "/"},
        {"", ""},                              // a setting that names nothing
        {"\n" + data + "\n", ""},             // the path must be the first line
        {"data\n", ""},                        // relative to what? refused
        {" " + data + "\n", ""},               // blanks are part of a path
        {data + "/missing\n", ""},
        {(dir / "file").string() + "\n", ""},  // not a directory
    };
    for (const auto& c : cases) {
        put(kBridgeDirectorySetting, c.setting);
        if (c.bridge.empty()) {
            EXPECT_THROW(BridgeDirectory(program), RuntimeError) << testing::PrintToString(c.setting);
        } else {
            EXPECT_EQ(BridgeDirectory(program), c.bridge) << testing::PrintToString(c.setting);
        }
    }
}

// One instance of several: its launcher names the directory in the
// environment, which goes before veltar.dir and is checked the same way.
TEST_F(DirectoryFilesTest, AnInstancesDirectoryFromTheEnvironmentGoesFirst) {
    fs::create_directory(dir / "data");
    fs::create_directory(dir / "till2");
    put(kBridgeDirectorySetting, (dir / "data").string() + "\n");
    put("file", "");
    const std::string till2 = (dir / "till2").string();
    const struct {
        std::string value;
        std::string bridge;  // empty: the start must fail
    } cases[] = {
        {till2, till2},
        {till2 + "/", till2},
        {"", (dir / "data").string()},  // empty is unset: veltar.dir
        {"till2", ""},
        {till2 + "/missing", ""},
        {(dir / "file").string(), ""},
    };
    for (const auto& c : cases) {
        setenv(kBridgeDirectoryVariable, c.value.c_str(), 1);
        if (c.bridge.empty()) {
            EXPECT_THROW(BridgeDirectory(dir.string()), RuntimeError) << c.value;
        } else {
            EXPECT_EQ(BridgeDirectory(dir.string()), c.bridge) << c.value;
        }
    }
    unsetenv(kBridgeDirectoryVariable);
}

TEST_F(DirectoryFilesTest, ABridgeDirectorySettingThatCannotBeReadStopsTheStart) {
    // A directory in the setting's place reads as an error, as an unreadable
    // file would (root reads every file, so this one is seen as root too).
    fs::create_directory(dir / kBridgeDirectorySetting);
    try {
        BridgeDirectory(dir.string());
        ADD_FAILURE() << "no failure";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), EISDIR);
        EXPECT_NE(e.description().find(kBridgeDirectorySetting), std::string::npos) << e.description();
    }
}

TEST(SystemClock, GivesAValidLocalTime) {
    SystemClock clock;
    EXPECT_TRUE(clock.now().isValid());
}

}  // namespace
}  // namespace veltar
