#include "outside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "failure.h"

namespace veltar {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

void WriteWhole(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw SystemError(errno);
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void ReplaceOutsideFile(const std::string& directory, const std::string& name,
                        const std::string& content, mode_t mode) {
    const Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) throw SystemError(errno);
    // The collector reads only names ending in .prom: the temporary name
    // does not, so a half-written file is never read.
    const std::string temporary = "." + name + "." + std::to_string(::getpid()) + ".tmp";
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int raw = ::openat(dir.get(), temporary.c_str(), flags, mode);
    if (raw < 0 && errno == EEXIST) {
        // Left by a run of ours that was killed between create and rename
        // (the name carries the process id, which may come again).
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        raw = ::openat(dir.get(), temporary.c_str(), flags, mode);
    }
    if (raw < 0) throw SystemError(errno);
    Fd file(raw);
    try {
        if (::fchmod(file.get(), mode) != 0) throw SystemError(errno);
        WriteWhole(file.get(), content);
        if (::close(file.release()) != 0) throw SystemError(errno);
        if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
            throw SystemError(errno);
        }
    } catch (...) {
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        throw;
    }
}

}  // namespace veltar
