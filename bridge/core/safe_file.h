// Files in a directory other accounts can write to. Any member of the group
// that shares the bridge directory can put a symbolic link, a FIFO, a device,
// a hard link to somebody else's file or a huge sparse file under any name,
// and can swap it in between a look and an open. So nothing here goes by
// path alone: the directory is held open and every operation works relative
// to its descriptor, no link is ever followed, what was opened is checked on
// the descriptor itself, and nothing is read past a bound the caller names.
//
// Used by the bridge and by its clients alike; it depends on nothing but the
// C library, so the clients link it without linking the bridge.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltar::safe_file {

// Every file the bridge and the clients create in the shared directory gets
// this mode, whatever the umask and whatever file had the name before: the
// group reads and writes it, others read it, and no set-id bit ever.
inline constexpr mode_t kSharedFileMode = 0664;

// Why a file was not opened. Anything but kNone and kAbsent is a file the
// caller must treat as absent and report once.
enum class Refusal {
    kNone,
    kAbsent,      // no such name (ENOENT), or the directory is gone
    kLink,        // a symbolic link in the name's place
    kNotRegular,  // a FIFO, socket, device or directory
    kHardLinked,  // a regular file with more than one name
    kTooLarge,    // longer than the bound of its kind
    kSystem,      // any other failure; `error` holds errno
};

// What to say about a refusal, e.g. "VANZARI.TXT: not an ordinary file
// (a FIFO, a device or a directory); refused".
std::string Describe(const std::string& name, Refusal refusal, int error);
// The same in Romanian without diacritics, for the bridge's ERR.TXT, boxes
// and log, which the shop's operator reads ("VANZARI.TXT: este mai mare
// decat poate fi un fisier de felul lui; refuzat, necitit").
std::string DescribeRo(const std::string& name, Refusal refusal, int error);

struct Opened {
    int fd = -1;  // owned by the caller when >= 0
    Refusal refusal = Refusal::kAbsent;
    int error = 0;  // errno; EINVAL/EMLINK/EFBIG stand for the checks' own refusals
    struct stat info {};
};

struct ReadResult {
    std::optional<std::string> content;  // nothing when refused
    Refusal refusal = Refusal::kAbsent;
    int error = 0;
    struct stat info {};
};

// Opens `name` (a plain name, no slash) relative to `dirFd` for reading,
// without following a link and without blocking on a FIFO, and checks the
// descriptor: a regular file with one link only. The descriptor is left in
// blocking mode for the reads that follow.
Opened OpenForReading(int dirFd, const std::string& name);

// Reads the whole of a checked file, refusing it as kTooLarge when it holds
// more than `limit` bytes (a file that grows while read counts as well).
ReadResult ReadBounded(int dirFd, const std::string& name, std::size_t limit);

// Opens or creates a file to append to (a log, a journal) or to hold a lock
// on: O_CREAT without following a link, checked like a file to read. A file
// it creates gets `mode` exactly. `writable` chooses O_WRONLY|O_APPEND
// instead of O_RDONLY.
Opened OpenOrCreate(int dirFd, const std::string& name, mode_t mode, bool writable);

// Replaces `name` in one step: a new temporary file beside it with exactly
// `mode` (never the old file's), the content, with `durable` an fsync of
// the file and after the rename of the directory. 0 on success, else errno.
// A link or anything else in the name's place is replaced, never written
// through.
int Replace(int dirFd, const std::string& name, const std::string& content, mode_t mode,
            bool durable);

// Root must not work in a directory other accounts can write: every file
// there may be a member's trap, and root's writes and reads reach anywhere.
// Empty when the process may go on (not root, or a directory only root can
// write, such as a test's own); else the one line that says why not and
// which account to use.
std::string RootRefusal(const std::string& program, const std::string& directory,
                        const std::string& account);

// The directory itself, held open. The path is opened once (following a
// link in the path the installer or the shop configured, which a member
// cannot change); a sub-directory of it is opened with O_NOFOLLOW, so a link
// swapped in for it is refused, and what is then done inside it stays there.
class Directory {
public:
    Directory() = default;
    explicit Directory(const std::string& path);
    // `name` inside `parent`, never through a link (ELOOP/ENOTDIR otherwise).
    Directory(const Directory& parent, const std::string& name);
    ~Directory();
    Directory(Directory&& other) noexcept;
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    bool ok() const { return fd_ >= 0; }
    int error() const { return error_; }  // errno of the open when !ok()
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Every name in the directory but "." and "..", from one read of it.
    // Throws nothing; an empty list and `error` set when it cannot be read.
    std::vector<std::string> names(int* error = nullptr) const;
    // lstat of a name in the directory (fstatat, AT_SYMLINK_NOFOLLOW).
    int statNoFollow(const std::string& name, struct stat& info) const;

private:
    int fd_ = -1;
    int error_ = 0;
    std::string path_;
};

}  // namespace veltar::safe_file
