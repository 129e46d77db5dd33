// The real services of the platform: the system clock, the program's
// directory on a POSIX file system, and the single-instance lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "safe_file.h"
#include "services.h"

namespace veltar {

// Splits a text into lines the way the bridge reads its files: a line ends at
// CR (an LF right after it belongs to the same line end) or at the end of the
// text; a final line end adds no empty line. A lone LF is an ordinary
// character, as it is for the sales application that writes the files.
std::vector<std::string> SplitLines(std::string_view text);

class SystemClock : public Clock {
public:
    DateTime now() const override;
    void sleepMilliseconds(int milliseconds) override;
};

// A directory of the local file system. Every failure throws RuntimeError
// with errno and the C library's description of it.
// The most the bridge reads of one file, by its name: a larger file is
// refused unread (a sparse file of a gigabyte costs nothing to make).
inline constexpr std::size_t kLargeRequestLimit = 512 * 1024;  // VANZARI.TXT, NEFISCAL.TXT
inline constexpr std::size_t kSmallFileLimit = 64 * 1024;      // everything else
std::size_t ReadLimit(const std::string& name);

// Other accounts may write the directory: it is held open, every name is
// opened relative to it without following links, checked to be an ordinary
// file with one name, and read within ReadLimit; what the bridge writes is
// made new with the fixed shared mode.
class DirectoryFiles : public ProgramFiles {
public:
    explicit DirectoryFiles(std::string directory);

    std::string directory() const override { return directory_; }
    std::optional<std::string> findFile(const std::string& name) const override;
    std::vector<std::string> listNames() const override;
    std::optional<FileStamp> stamp(const std::string& name) const override;
    std::vector<std::string> readLines(const std::string& name) const override;
    std::string readAll(const std::string& name) const override;
    void replace(const std::string& name, const std::string& content) override;
    void replaceUnflushed(const std::string& name, const std::string& content) override;
    void append(const std::string& name, const std::string& text) override;
    void remove(const std::string& name) override;
    void rename(const std::string& from, const std::string& to) override;
    void createDirectory(const std::string& name) override;

private:
    // Where a name lives: the held directory, or a sub-directory (Rap) opened
    // for the call; `fd` is the directory to work relative to.
    struct Place {
        safe_file::Directory sub;
        int fd = -1;
        std::string leaf;
    };
    const safe_file::Directory& held() const;
    Place place(const std::string& name) const;
    void replaceFile(const std::string& name, const std::string& content, bool durable);
    std::string directory_;
    mutable safe_file::Directory held_;
};

// The directory that holds the running program file.
std::string ProgramDirectory();

// The setting beside the program that names the bridge directory when it is
// not the program's own (an installed program lives where the sales
// application cannot write). One line: an absolute path.
inline constexpr const char* kBridgeDirectorySetting = "veltar.dir";

// The environment variable that names the bridge directory of one instance
// when one machine drives several printers (veltar2000@NAME.service: the
// launcher sets it from the instance's own veltar.dir). It goes before the
// program's veltar.dir.
inline constexpr const char* kBridgeDirectoryVariable = "VELTAR2000_DIRECTORY";

// The bridge directory of the program installed in `programDirectory`: the
// directory named by VELTAR2000_DIRECTORY when set, else the one named by its
// veltar.dir, else `programDirectory` itself, so a
// plain copy of the program works where it lies. A veltar.dir that cannot be
// read, or names no absolute path of an existing directory, throws
// RuntimeError: the program must not quietly work in another directory than
// the one the shop set.
std::string BridgeDirectory(const std::string& programDirectory);

// An exclusive lock (flock) on the directory itself, held while the object
// lives; no file in the directory can undo it. The lock dies with the process, so a crashed copy never
// blocks the next start.
class InstanceLock {
public:
    explicit InstanceLock(const std::string& directory);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // True when another process (or another lock object) holds the lock.
    bool heldElsewhere() const { return heldElsewhere_; }

private:
    int fd_ = -1;
    bool heldElsewhere_ = false;
};

// The lock file of older versions, still looked for by the package's
// pre-installation check of a bridge running from an older install.
inline constexpr const char* kLockFile = "Veltar.lock";

// True when another copy of the program already runs from this directory.
// When it returns false the calling process holds the lock until it ends. A
// directory that cannot be opened at all does not stop the start.
bool AnotherInstanceRuns(const std::string& directory);

}  // namespace veltar
