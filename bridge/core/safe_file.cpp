#include "safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <random>

namespace veltar::safe_file {
namespace {

Opened Refuse(Refusal refusal, int error) {
    Opened result;
    result.refusal = refusal;
    result.error = error;
    return result;
}

Refusal FromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return Refusal::kAbsent;
        case ELOOP:  // O_NOFOLLOW met a link
            return Refusal::kLink;
        case ENXIO:  // a socket, or a FIFO opened for writing with nobody reading
        case EISDIR:
            return Refusal::kNotRegular;
        default:
            return Refusal::kSystem;
    }
}

// The descriptor's own checks: what the name pointed at when it was opened,
// not what it points at now.
Opened Check(int fd) {
    Opened result;
    if (::fstat(fd, &result.info) != 0) {
        const int error = errno;
        ::close(fd);
        return Refuse(Refusal::kSystem, error);
    }
    if (!S_ISREG(result.info.st_mode)) {
        ::close(fd);
        return Refuse(Refusal::kNotRegular, EINVAL);
    }
    // A second name may be a member's hard link to a file of another
    // account in the same file system: reading it would hand that file out,
    // appending to it would change it.
    if (result.info.st_nlink != 1) {
        ::close(fd);
        return Refuse(Refusal::kHardLinked, EMLINK);
    }
    // The reads and writes that follow may block as usual on a regular file.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    result.fd = fd;
    result.refusal = Refusal::kNone;
    return result;
}

bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

namespace {

// What a refusal says after the file's name: in English for the clients'
// readers, in Romanian for the shop's operator. Nothing for a failure the
// system names itself.
struct RefusalTexts {
    const char* english;
    const char* romanian;
};

RefusalTexts TextsOf(Refusal refusal) {
    switch (refusal) {
        case Refusal::kAbsent:
            return {"not found", "nu exista"};
        case Refusal::kLink:
            return {"a symbolic link; refused, never followed",
                    "este o legatura simbolica; refuzat, nu se urmeaza"};
        case Refusal::kNotRegular:
            return {"not an ordinary file (a FIFO, a socket, a device or a directory); refused",
                    "nu este un fisier obisnuit (FIFO, socket, dispozitiv sau director); refuzat"};
        case Refusal::kHardLinked:
            return {"a file with more than one name (a hard link); refused",
                    "fisierul are mai multe nume (legatura fizica); refuzat"};
        case Refusal::kTooLarge:
            return {"larger than a file of its kind can be; refused, not read",
                    "este mai mare decat poate fi un fisier de felul lui; refuzat, necitit"};
        case Refusal::kNone:
        case Refusal::kSystem:
            break;
    }
    return {nullptr, nullptr};
}

std::string Said(const std::string& name, Refusal refusal, int error, bool romanian) {
    if (refusal == Refusal::kNone) return name;
    const RefusalTexts texts = TextsOf(refusal);
    const char* text = romanian ? texts.romanian : texts.english;
    return name + ": " + (text != nullptr ? std::string(text) : std::string(std::strerror(error)));
}

}  // namespace

std::string Describe(const std::string& name, Refusal refusal, int error) {
    return Said(name, refusal, error, false);
}

std::string DescribeRo(const std::string& name, Refusal refusal, int error) {
    return Said(name, refusal, error, true);
}

Opened OpenForReading(int dirFd, const std::string& name) {
    if (!PlainName(name)) return Refuse(Refusal::kSystem, EINVAL);
    // O_NONBLOCK: a FIFO swapped in for the file opens at once instead of
    // waiting for a writer that never comes; the check below then refuses it.
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        return Refuse(FromErrno(error), error);
    }
    return Check(fd);
}

ReadResult ReadBounded(int dirFd, const std::string& name, std::size_t limit) {
    ReadResult result;
    Opened opened = OpenForReading(dirFd, name);
    result.refusal = opened.refusal;
    result.error = opened.error;
    result.info = opened.info;
    if (opened.fd < 0) return result;
    const int fd = opened.fd;
    // The size says it before a byte is read (a sparse file costs nothing to
    // make and would cost its whole length to read).
    if (opened.info.st_size < 0 || static_cast<unsigned long long>(opened.info.st_size) > limit) {
        ::close(fd);
        result.refusal = Refusal::kTooLarge;
        result.error = EFBIG;
        return result;
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(opened.info.st_size));
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = errno;
            result.refusal = Refusal::kSystem;
            ::close(fd);
            return result;
        }
        if (n == 0) break;
        // A file growing while it is read is held to the same bound.
        if (content.size() + static_cast<std::size_t>(n) > limit) {
            ::close(fd);
            result.refusal = Refusal::kTooLarge;
            result.error = EFBIG;
            return result;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    result.refusal = Refusal::kNone;
    result.error = 0;
    result.content = std::move(content);
    return result;
}

Opened OpenOrCreate(int dirFd, const std::string& name, mode_t mode, bool writable) {
    if (!PlainName(name)) return Refuse(Refusal::kSystem, EINVAL);
    const int access = writable ? (O_WRONLY | O_APPEND) : O_RDONLY;
    const int common = access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Created here: it gets exactly `mode`, whatever the umask.
        int fd = ::openat(dirFd, name.c_str(), common | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            if (::fchmod(fd, mode) != 0) {
                const int error = errno;
                ::close(fd);
                return Refuse(Refusal::kSystem, error);
            }
            return Check(fd);
        }
        if (errno != EEXIST) {
            const int error = errno;
            return Refuse(FromErrno(error), error);
        }
        // There already: opened as it is, and checked like any file read.
        fd = ::openat(dirFd, name.c_str(), common);
        if (fd >= 0) return Check(fd);
        if (errno != ENOENT) {
            const int error = errno;
            return Refuse(FromErrno(error), error);
        }
        // Deleted between the two opens: try again.
    }
    return Refuse(Refusal::kSystem, EAGAIN);
}

int Replace(int dirFd, const std::string& name, const std::string& content, mode_t mode,
            bool durable) {
    if (!PlainName(name)) return EINVAL;
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06llx",
                      static_cast<unsigned long long>(random() & 0xFFFFFF));
        temporary = "." + name + "." + suffix;
        fd = ::openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    auto fail = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlinkat(dirFd, temporary.c_str(), 0);
        return error;
    };
    // The mode is fixed, never the old file's: a member's setuid program
    // in the name's place must not come back rewritten by a privileged
    // bridge with its bits intact.
    if (::fchmod(fd, mode) != 0) return fail(errno);
    if (const int error = WriteAll(fd, content)) return fail(error);
    // The content must be on disk before the name points at it, or a power
    // failure could leave an empty file where the old one was.
    if (durable && ::fsync(fd) != 0) return fail(errno);
    const int raw = fd;
    fd = -1;
    // close may report a delayed write error; it must not pass unnoticed.
    if (::close(raw) != 0 && errno != EINTR) return fail(errno);
    // renameat replaces whatever has the name (a link itself, never its
    // target) inside the held directory.
    if (::renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0) return fail(errno);
    // Make the rename itself durable; a failure here loses nothing visible.
    if (durable) ::fsync(dirFd);
    return 0;
}

std::string RootRefusal(const std::string& program, const std::string& directory,
                        const std::string& account) {
    if (::geteuid() != 0) return {};
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) return {};  // the caller reports a missing directory
    const bool shared = info.st_uid != 0 || (info.st_mode & S_IWOTH) != 0 ||
                        ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0);
    if (!shared) return {};
    return program + ": refusing to run as root in " + directory +
           ", which other accounts can write; run it as " + account + " (sudo -u " + account + " ...)";
}

Directory::Directory(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) error_ = errno;
}

Directory::Directory(const Directory& parent, const std::string& name)
    : path_(parent.path_ + "/" + name) {
    if (!parent.ok()) {
        error_ = parent.error_;
        return;
    }
    if (!PlainName(name)) {
        error_ = EINVAL;
        return;
    }
    fd_ = ::openat(parent.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0) return;
    error_ = errno;
    // With O_DIRECTORY a link reports ENOTDIR; it is told apart, so that a
    // link is named as one.
    struct stat info {};
    if (error_ == ENOTDIR && ::fstatat(parent.fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
        error_ = ELOOP;
    }
}

Directory::~Directory() {
    if (fd_ >= 0) ::close(fd_);
}

Directory::Directory(Directory&& other) noexcept
    : fd_(other.fd_), error_(other.error_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        error_ = other.error_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

std::vector<std::string> Directory::names(int* error) const {
    std::vector<std::string> result;
    if (error != nullptr) *error = 0;
    if (fd_ < 0) {
        if (error != nullptr) *error = error_;
        return result;
    }
    // A descriptor of its own: the stream reads from its own offset and
    // closing it leaves the held one open.
    const int copy = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (dir == nullptr) {
        if (error != nullptr) *error = errno;
        if (copy >= 0) ::close(copy);
        return result;
    }
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") result.push_back(name);
    }
    ::closedir(dir);
    return result;
}

int Directory::statNoFollow(const std::string& name, struct stat& info) const {
    if (fd_ < 0) return error_;
    if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    return 0;
}

}  // namespace veltar::safe_file
