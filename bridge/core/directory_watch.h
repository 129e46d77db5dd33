// The kernel's word that something changed in the bridge directory (inotify),
// decoded into the few kinds of change the request pickup cares about. Only
// the directory's own entries are watched, not its sub-directories.
#pragma once

#include <string>
#include <vector>

namespace veltar {

struct DirectoryEvent {
    enum class Kind {
        MovedIn,     // a file was renamed into the directory: it arrived whole
        Written,     // a file was created, written or closed after writing in place
        Gone,        // a file was deleted or renamed away
        Overflow,    // the kernel's queue overflowed: changes were lost
        WatchEnded,  // the directory itself went away (deleted, moved, unmounted)
    };
    Kind kind = Kind::Written;
    std::string name;  // the entry's name as on disk; empty for Overflow and WatchEnded
    friend bool operator==(const DirectoryEvent&, const DirectoryEvent&) = default;
};

// One inotify descriptor with one watch on a directory. The descriptor is
// non-blocking: the program's loop waits on it (poll, or Qt's notifier), and
// read() takes whatever is waiting.
class DirectoryWatch {
public:
    // Sets the watch up; when that fails (no inotify, the limit of watches
    // reached, a file system that refuses) active() is false and failure()
    // says why. The polling timer serves the directory then.
    explicit DirectoryWatch(const std::string& directory);
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    bool active() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    // errno of the failed set-up, or of the read that ended the watch.
    int failureNumber() const { return failure_; }

    // Every event waiting, in the order they happened; nothing when none is
    // waiting. Entries that are directories are left out (a request is a
    // file). After WatchEnded the descriptor is closed and active() false.
    std::vector<DirectoryEvent> read();

private:
    void close();
    int fd_ = -1;
    int failure_ = 0;
};

// Decodes a buffer of inotify records (as read from the descriptor) into
// events; records cut short at the end are ignored.
std::vector<DirectoryEvent> DecodeDirectoryEvents(const char* buffer, std::size_t size);

}  // namespace veltar
