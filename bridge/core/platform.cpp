#include "platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "failure.h"
#include "safe_file.h"

namespace veltar {

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t cr = text.find('\r', start);
        if (cr == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, cr - start));
        start = cr + 1;
        if (start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

DateTime SystemClock::now() const {
    std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    DateTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    return t;
}

void SystemClock::sleepMilliseconds(int milliseconds) {
    if (milliseconds <= 0) return;
    timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

namespace {

struct FdCloser {
    void operator()(int* fd) const {
        if (*fd >= 0) ::close(*fd);
        delete fd;
    }
};
using UniqueFd = std::unique_ptr<int, FdCloser>;

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw SystemError(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// A refusal of the safe opening as the bridge's failure: a missing file and
// the system's own failures keep the system's text; a link, a special file,
// a second name or an oversized file are named with the reason.
RuntimeError Refused(const std::string& name, safe_file::Refusal refusal, int error) {
    if (refusal == safe_file::Refusal::kAbsent || refusal == safe_file::Refusal::kSystem) {
        return SystemError(error);
    }
    // The operator reads it in ERR.TXT and in the box: Romanian.
    return RuntimeError(error, safe_file::DescribeRo(name, refusal, error), true);
}

}  // namespace

std::size_t ReadLimit(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    // A sale or a non-fiscal receipt of thousands of lines stays far below
    // this; every other file the bridge reads (Conf.ini, TVA.TXT,
    // GENERALE.TXT, the small requests, its own records) is a few lines.
    if (::strcasecmp(leaf.c_str(), "VANZARI.TXT") == 0 ||
        ::strcasecmp(leaf.c_str(), "NEFISCAL.TXT") == 0) {
        return kLargeRequestLimit;
    }
    return kSmallFileLimit;
}

DirectoryFiles::DirectoryFiles(std::string directory) : directory_(std::move(directory)) {}

const safe_file::Directory& DirectoryFiles::held() const {
    // The directory is held open so that every name is looked up inside it;
    // it is opened again only when it was deleted (or never opened).
    struct stat info {};
    if (held_.ok() && (::fstat(held_.fd(), &info) != 0 || info.st_nlink == 0)) {
        held_ = safe_file::Directory();
    }
    if (!held_.ok()) held_ = safe_file::Directory(directory_);
    if (!held_.ok()) throw SystemError(held_.error());
    return held_;
}

DirectoryFiles::Place DirectoryFiles::place(const std::string& name) const {
    // A name in a sub-directory ("Rap/x.txt") is looked up through that
    // directory's own descriptor, opened without following a link: a link
    // swapped in for Rap is refused, and one swapped in after the open
    // changes nothing, the descriptor stays on the real directory.
    const std::size_t slash = name.rfind('/');
    Place result;
    result.leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    if (slash == std::string::npos) {
        result.fd = held().fd();
        return result;
    }
    std::string folder = name.substr(0, slash);
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    result.sub = safe_file::Directory(held(), folder);
    if (!result.sub.ok()) throw SystemError(result.sub.error());
    result.fd = result.sub.fd();
    return result;
}

std::optional<std::string> DirectoryFiles::findFile(const std::string& name) const {
    // A name in a sub-directory ("Rap/x.txt") is looked up in that directory;
    // the sub-directory's own name is taken as given.
    const std::size_t slash = name.rfind('/');
    const std::string prefix = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string leaf = name.substr(prefix.size());
    safe_file::Directory sub;
    const safe_file::Directory* folder = &held();
    if (!prefix.empty()) {
        sub = safe_file::Directory(held(), prefix.substr(0, prefix.size() - 1));
        if (!sub.ok()) throw SystemError(sub.error());
        folder = &sub;
    }
    int error = 0;
    const std::vector<std::string> names = folder->names(&error);
    if (error != 0) throw SystemError(error);
    std::optional<std::string> found;
    for (const std::string& entry : names) {
        if (::strcasecmp(entry.c_str(), leaf.c_str()) != 0) continue;
        // Only an ordinary file is a request: a symbolic link is not followed,
        // or a name in this directory could make the bridge read, delete or
        // answer through a file anywhere else.
        struct stat info {};
        if (folder->statNoFollow(entry, info) != 0 || !S_ISREG(info.st_mode)) continue;
        // Two names differing only in case can sit side by side here; the
        // exact one wins, else the first in byte order, so the answer is stable.
        std::string candidate = prefix + entry;
        if (candidate == name) return candidate;
        if (!found || candidate < *found) found = candidate;
    }
    return found;
}

std::vector<std::string> DirectoryFiles::listNames() const {
    int error = 0;
    std::vector<std::string> names = held().names(&error);
    if (error != 0) throw SystemError(error);
    return names;
}

std::optional<FileStamp> DirectoryFiles::stamp(const std::string& name) const {
    struct stat info {};
    const Place where = place(name);
    if (::fstatat(where.fd, where.leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw SystemError(errno);
    }
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    FileStamp result;
    result.size = static_cast<int64_t>(info.st_size);
    result.modifiedNanoseconds =
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    const int64_t nowNanoseconds = static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    result.ageMilliseconds = (nowNanoseconds - result.modifiedNanoseconds) / 1000000;
    return result;
}

std::vector<std::string> DirectoryFiles::readLines(const std::string& name) const {
    return SplitLines(readAll(name));
}

std::string DirectoryFiles::readAll(const std::string& name) const {
    // Never through a link, never blocked by a FIFO swapped in after the
    // look, never more than a file of its kind can need.
    const Place where = place(name);
    safe_file::ReadResult read = safe_file::ReadBounded(where.fd, where.leaf, ReadLimit(name));
    if (!read.content) throw Refused(name, read.refusal, read.error);
    return std::move(*read.content);
}

void DirectoryFiles::replace(const std::string& name, const std::string& content) {
    replaceFile(name, content, true);
}

void DirectoryFiles::replaceUnflushed(const std::string& name, const std::string& content) {
    replaceFile(name, content, false);
}

void DirectoryFiles::replaceFile(const std::string& name, const std::string& content,
                                 bool durable) {
    // The temporary file sits in the target's own directory (Rap for the
    // archive), made new with the shared mode: never the old file's mode or
    // owner, never a set-id bit.
    const Place where = place(name);
    if (const int error =
            safe_file::Replace(where.fd, where.leaf, content, safe_file::kSharedFileMode, durable)) {
        throw SystemError(error);
    }
}

void DirectoryFiles::append(const std::string& name, const std::string& text) {
    // A link in the log's place would carry the bridge's lines to a file
    // anywhere else, a hard link would change another account's file, a FIFO
    // would hold the bridge: each is refused like any other failure to write.
    const Place where = place(name);
    safe_file::Opened opened =
        safe_file::OpenOrCreate(where.fd, where.leaf, safe_file::kSharedFileMode, true);
    if (opened.fd < 0) throw Refused(name, opened.refusal, opened.error);
    UniqueFd fd(new int(opened.fd));
    WriteAll(*fd, text);
    const int raw = *fd;
    *fd = -1;
    // close may report a delayed write error; it must not pass unnoticed.
    if (::close(raw) != 0 && errno != EINTR) throw SystemError(errno);
}

void DirectoryFiles::remove(const std::string& name) {
    const Place where = place(name);
    if (::unlinkat(where.fd, where.leaf.c_str(), 0) != 0) throw SystemError(errno);
}

void DirectoryFiles::rename(const std::string& from, const std::string& to) {
    // renameat replaces a link at `to` itself, never its target.
    const Place source = place(from);
    const Place target = place(to);
    if (::renameat(source.fd, source.leaf.c_str(), target.fd, target.leaf.c_str()) != 0) {
        throw SystemError(errno);
    }
}

void DirectoryFiles::createDirectory(const std::string& name) {
    const Place where = place(name);
    if (::mkdirat(where.fd, where.leaf.c_str(), 0700) != 0) throw SystemError(errno);
    // A fixed mode, whatever the umask: the group reads the archive.
    safe_file::Directory made(held(), name);
    if (made.ok()) ::fchmod(made.fd(), 0775);
}

std::string ProgramDirectory() {
    std::string buffer(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) throw SystemError(errno);
    if (static_cast<std::size_t>(length) >= buffer.size()) {
        throw SystemError(ENAMETOOLONG);
    }
    buffer.resize(static_cast<std::size_t>(length));
    std::size_t slash = buffer.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : buffer.substr(0, slash);
}

std::string BridgeDirectory(const std::string& programDirectory) {
    // One instance of several on the machine: its launcher names the
    // directory, checked as a veltar.dir line is.
    if (const char* named = std::getenv(kBridgeDirectoryVariable); named != nullptr && *named) {
        std::string directory = named;
        while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
        const std::string origin = std::string(kBridgeDirectoryVariable);
        if (directory.front() != '/') {
            throw RuntimeError(error_number::kInvalidArgument,
                               origin + ": the bridge directory must be an absolute path");
        }
        struct stat info {};
        const int error = ::stat(directory.c_str(), &info) != 0 ? errno
                          : S_ISDIR(info.st_mode)               ? 0
                                                                : ENOTDIR;
        if (error != 0) {
            throw RuntimeError(error, origin + ": " + directory + ": " +
                                          SystemError(error).description(), true);
        }
        return directory;
    }
    const std::string setting = programDirectory + "/" + kBridgeDirectorySetting;
    const int fd = ::open(setting.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return programDirectory;
        const int error = errno;
        throw RuntimeError(error, setting + ": " + SystemError(error).description(), true);
    }
    UniqueFd owned(new int(fd));
    // One line is read; a path is far shorter than this.
    std::string text(4096, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            throw RuntimeError(error, setting + ": " + SystemError(error).description(), true);
        }
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    text.resize(size);
    std::string directory = text.substr(0, text.find_first_of("\r\n"));
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (directory.empty() || directory.front() != '/') {
        throw RuntimeError(error_number::kInvalidArgument,
                           setting + ": the first line must be the bridge directory's absolute path");
    }
    struct stat info {};
    const int error = ::stat(directory.c_str(), &info) != 0 ? errno
                      : S_ISDIR(info.st_mode)               ? 0
                                                            : ENOTDIR;
    if (error != 0) {
        throw RuntimeError(error, setting + ": " + directory + ": " + SystemError(error).description(),
                           true);
    }
    return directory;
}

namespace {

// Opens the directory itself and tries to lock it. Returns the descriptor
// (-1 when the directory cannot be opened) and whether another holder has it.
// The lock is on the directory's own descriptor, not on a file in it: a
// member of the group can delete or replace any file there, and a lock on a
// deleted file would let the next start take a fresh one beside it.
int TryLock(const std::string& directory, bool& heldElsewhere) {
    heldElsewhere = false;
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        heldElsewhere = errno == EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

InstanceLock::InstanceLock(const std::string& directory) {
    fd_ = TryLock(directory, heldElsewhere_);
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool AnotherInstanceRuns(const std::string& directory) {
    bool heldElsewhere = false;
    // On success the descriptor is deliberately left open: the lock then lasts
    // exactly as long as this process.
    TryLock(directory, heldElsewhere);
    return heldElsewhere;
}

}  // namespace veltar
