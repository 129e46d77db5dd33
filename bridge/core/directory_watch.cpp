#include "directory_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace veltar {

namespace {

// Renames in and out, deletions, creation and writes of the directory's
// entries, and the end of the directory itself. Writes (IN_MODIFY) are
// watched as well as the close after writing: a writer that keeps a file
// open and pauses is then still seen as writing. The kernel folds repeated
// identical events that are waiting into one, so a long write costs little.
constexpr uint32_t kMask = IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE |
                           IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

std::vector<DirectoryEvent> DecodeDirectoryEvents(const char* buffer, std::size_t size) {
    std::vector<DirectoryEvent> events;
    std::size_t at = 0;
    while (at + sizeof(inotify_event) <= size) {
        inotify_event record;
        std::memcpy(&record, buffer + at, sizeof record);
        const std::size_t whole = sizeof(inotify_event) + record.len;
        if (at + whole > size) break;
        // The name is padded with NULs up to `len`.
        const char* name = buffer + at + sizeof(inotify_event);
        std::string entry(name, strnlen(name, record.len));
        at += whole;

        using Kind = DirectoryEvent::Kind;
        if ((record.mask & IN_Q_OVERFLOW) != 0) {
            events.push_back({Kind::Overflow, {}});
            continue;
        }
        if ((record.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
            events.push_back({Kind::WatchEnded, {}});
            continue;
        }
        if ((record.mask & IN_ISDIR) != 0 || entry.empty()) continue;
        if ((record.mask & IN_MOVED_TO) != 0) {
            events.push_back({Kind::MovedIn, std::move(entry)});
        } else if ((record.mask & (IN_MOVED_FROM | IN_DELETE)) != 0) {
            events.push_back({Kind::Gone, std::move(entry)});
        } else if ((record.mask & (IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE)) != 0) {
            events.push_back({Kind::Written, std::move(entry)});
        }
    }
    return events;
}

DirectoryWatch::DirectoryWatch(const std::string& directory) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        failure_ = errno;
        return;
    }
    if (::inotify_add_watch(fd_, directory.c_str(), kMask) < 0) {
        failure_ = errno;
        close();
    }
}

DirectoryWatch::~DirectoryWatch() { close(); }

void DirectoryWatch::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::vector<DirectoryEvent> DirectoryWatch::read() {
    std::vector<DirectoryEvent> events;
    // Room for many records at once; aligned as the kernel writes them.
    alignas(inotify_event) char buffer[16384];
    while (fd_ >= 0) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            failure_ = errno;
            events.push_back({DirectoryEvent::Kind::WatchEnded, {}});
            break;
        }
        if (got == 0) break;
        std::vector<DirectoryEvent> more = DecodeDirectoryEvents(buffer, static_cast<std::size_t>(got));
        events.insert(events.end(), std::make_move_iterator(more.begin()),
                      std::make_move_iterator(more.end()));
    }
    for (const DirectoryEvent& e : events) {
        if (e.kind == DirectoryEvent::Kind::WatchEnded) {
            close();
            break;
        }
    }
    return events;
}

}  // namespace veltar
