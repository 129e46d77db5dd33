#include "bridge_directory.h"

#include "code_page.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace veltar::client {
namespace {

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

constexpr auto kRecheck = std::chrono::milliseconds(100);

}  // namespace

std::string FileIdentity::encode() const {
    if (!present) return "-";
    std::ostringstream out;
    out << inode << ':' << size << ':' << mtimeNs << ':' << ctimeNs;
    return out.str();
}

FileIdentity FileIdentity::decode(const std::string& text) {
    FileIdentity id;
    if (text == "-") return id;
    char c1, c2, c3;
    std::istringstream in(text);
    if (in >> id.inode >> c1 >> id.size >> c2 >> id.mtimeNs >> c3 >> id.ctimeNs) id.present = true;
    return id;
}

BridgeDirectory::BridgeDirectory(std::string path) : path_(std::move(path)) {}

int BridgeDirectory::fd() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Held open; opened again only when it was deleted or never opened.
    struct stat st;
    if (held_ && held_->ok() && (::fstat(held_->fd(), &st) != 0 || st.st_nlink == 0)) held_.reset();
    if (!held_ || !held_->ok()) held_ = std::make_shared<safe_file::Directory>(path_);
    if (!held_->ok()) {
        errno = held_->error();
        return -1;
    }
    // The descriptor stays valid: the directory is only ever replaced above
    // once deleted, and the old object is kept by whoever holds it.
    static thread_local std::shared_ptr<safe_file::Directory> keep;
    keep = held_;
    return held_->fd();
}

void BridgeDirectory::report(const std::string& name, safe_file::Refusal refusal, int error) const {
    if (refusal == safe_file::Refusal::kNone || refusal == safe_file::Refusal::kAbsent) return;
    const std::string line = safe_file::Describe(path_ + "/" + name, refusal, error);
    std::lock_guard<std::mutex> guard(mutex_);
    std::string& last = reported_[name];
    if (last == line) return;
    last = line;
    std::fprintf(stderr, "veltar2000: %s\n", line.c_str());
}

std::optional<std::string> BridgeDirectory::find(const std::string& name) const {
    const int dirFd = fd();
    if (dirFd < 0) return std::nullopt;
    // The exact name first: one look instead of a directory scan. A link is
    // not an ordinary file here, whatever it points at.
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) return name;
    const int copy = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!d) {
        if (copy >= 0) ::close(copy);
        return std::nullopt;
    }
    const std::string wanted = Upper(name);
    std::optional<std::string> found;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        if (Upper(e->d_name) != wanted) continue;
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

FileIdentity BridgeDirectory::identify(const std::string& name) const {
    FileIdentity id;
    const std::optional<std::string> found = find(name);
    struct stat st;
    const int dirFd = fd();
    if (!found || dirFd < 0 || ::fstatat(dirFd, found->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return id;
    id.present = true;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.ctimeNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return id;
}

std::optional<std::string> BridgeDirectory::read(const std::string& name, std::size_t limit) const {
    const std::optional<std::string> found = find(name);
    const int dirFd = fd();
    if (!found || dirFd < 0) return std::nullopt;
    safe_file::ReadResult result = safe_file::ReadBounded(dirFd, *found, limit);
    if (!result.content) report(*found, result.refusal, result.error);
    return std::move(result.content);
}

int BridgeDirectory::openOrCreate(const std::string& name, mode_t mode, bool writable) const {
    const int dirFd = fd();
    if (dirFd < 0) return -1;
    const safe_file::Opened opened = safe_file::OpenOrCreate(dirFd, name, mode, writable);
    if (opened.fd < 0) {
        report(name, opened.refusal, opened.error);
        errno = opened.error;
    }
    return opened.fd;
}

void BridgeDirectory::writeAtomically(const std::string& name, const std::string& bytes, mode_t mode) const {
    // A new file with the shared mode, renamed over whatever had the name
    // (a link itself, never its target).
    const int dirFd = fd();
    if (dirFd < 0) throw SystemError("cannot open " + path_);
    if (const int error = safe_file::Replace(dirFd, name, bytes, mode, true)) {
        errno = error;
        throw SystemError("cannot write " + name + " in " + path_);
    }
}

void BridgeDirectory::remove(const std::string& name) const {
    const int dirFd = fd();
    if (dirFd < 0) return;
    if (const std::optional<std::string> found = find(name)) ::unlinkat(dirFd, found->c_str(), 0);
}

namespace {

// One watch per thread and directory, kept for the thread's life: closing an
// inotify descriptor waits for the kernel's grace period, milliseconds that
// a request would pay twice.
class Watch {
public:
    ~Watch() { reset(); }
    int fd(const std::string& path) {
        if (path != path_) {
            reset();
            fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (fd_ >= 0 && ::inotify_add_watch(fd_, path.c_str(),
                                                IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                                    IN_CLOSE_WRITE | IN_ATTRIB) < 0) {
                reset();
            }
            path_ = path;
        }
        return fd_;
    }
    void drain() const {
        char buffer[4096];
        while (fd_ >= 0 && ::read(fd_, buffer, sizeof buffer) > 0) {
        }
    }

private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        path_.clear();
    }
    int fd_ = -1;
    std::string path_;
};

}  // namespace

bool BridgeDirectory::waitUntil(const std::function<bool()>& done, Clock::time_point deadline) const {
    if (done()) return true;
    // Without inotify (none left, or a file system without it) the wait
    // falls back to looking every `kRecheck`.
    thread_local Watch watch;
    const int fd = watch.fd(path_);
    // Events from earlier waits say nothing about this one.
    watch.drain();
    for (;;) {
        if (done()) return true;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        const int wait = static_cast<int>(std::min<long long>(left.count() + 1, kRecheck.count()));
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, wait) > 0) watch.drain();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
    }
}

DirectoryLock::DirectoryLock(const BridgeDirectory& dir, const std::string& name) {
    // Read-only is enough for flock, so a caller that may not write the file
    // (made by another account of the group) can still take the lock. Never
    // created or opened through a link, and never a FIFO.
    fd_ = dir.openOrCreate(name, safe_file::kSharedFileMode, false);
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
}

bool DirectoryLock::acquire(Clock::time_point deadline) {
    if (fd_ < 0) return false;
    // Short steps, so a waiter gets its turn soon after the holder lets go.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return held_ = true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

std::optional<std::map<std::string, std::string>> ReadStatus(const BridgeDirectory& dir) {
    const std::optional<std::string> text = dir.read("STARE.TXT");
    if (!text) return std::nullopt;
    std::map<std::string, std::string> keys;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        keys[line.substr(0, eq)] = Cp1250ToUtf8(line.substr(eq + 1));
    }
    return keys;
}

std::optional<std::string> DefaultBridgeDirectory(std::string& error) {
    constexpr const char* kInstalled = "/var/lib/veltar2000";
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return kInstalled;
    std::string program(self, static_cast<std::size_t>(n));
    program.erase(program.rfind('/') + 1);
    const BridgeDirectory beside(program);
    const std::optional<std::string> setting = beside.read("veltar.dir", 4096);
    if (!setting || !beside.find("veltar.dir") || *beside.find("veltar.dir") != "veltar.dir") return kInstalled;
    std::string dir = setting->substr(0, setting->find_first_of("\r\n"));
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    struct stat st;
    if (dir.empty() || dir[0] != '/' || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = program + "veltar.dir does not name an existing absolute directory";
        return std::nullopt;
    }
    return dir;
}

long long ReadMultiplier(const BridgeDirectory& dir) {
    const std::optional<std::string> text = dir.read("Conf.ini");
    if (!text) return 1;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (Upper(line.substr(0, 9)) != "MULTIPLU=") continue;
        // The bridge reads the value by its leading number: 0 means 1.
        const std::string value = line.substr(9);
        std::size_t i = value.find_first_not_of(' ');
        if (i == std::string::npos) return 1;
        if (value[i] == '+' || value[i] == '-') ++i;
        bool nonZero = false;
        for (; i < value.size() && ((value[i] >= '0' && value[i] <= '9') || value[i] == '.'); ++i) {
            nonZero = nonZero || (value[i] >= '1' && value[i] <= '9');
        }
        return nonZero ? 10000 : 1;
    }
    return 1;
}

}  // namespace veltar::client
