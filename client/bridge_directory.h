// The bridge's directory as a caller sees it: files found in any case, a
// file's identity (to tell a new answer from an old one), requests written
// whole in one rename, waits on the directory with a deadline, and the locks
// that keep one request of a kind at a time across threads and processes.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

#include "core/safe_file.h"

namespace veltar::client {

using Clock = std::chrono::steady_clock;

// What tells one version of a file from another: a replaced answer has a new
// inode or a new change time, even when its text is the same.
struct FileIdentity {
    bool present = false;
    unsigned long long inode = 0;
    long long size = 0;
    long long mtimeNs = 0;
    long long ctimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
    std::string encode() const;
    static FileIdentity decode(const std::string& text);
};

// The most a client reads of one file of the directory (STARE.TXT, ERR.TXT,
// BON.TXT, Conf.ini, the answers): a larger one is refused unread, so a
// member's sparse gigabyte under an answer's name costs nothing.
inline constexpr std::size_t kClientReadLimit = 64 * 1024;

// Other accounts can write the directory: it is held open and every name is
// opened relative to it without following a link, checked to be an ordinary
// file with one name, and read within kClientReadLimit. A file refused for
// what it is counts as absent and is reported once on stderr.
class BridgeDirectory {
public:
    explicit BridgeDirectory(std::string path);
    BridgeDirectory(const BridgeDirectory& other) : BridgeDirectory(other.path_) {}

    const std::string& path() const { return path_; }

    // The name on disk of `name` compared in upper case, as the bridge
    // recognises its files; nothing when absent.
    std::optional<std::string> find(const std::string& name) const;
    bool present(const std::string& name) const { return find(name).has_value(); }
    FileIdentity identify(const std::string& name) const;
    std::optional<std::string> read(const std::string& name, std::size_t limit = kClientReadLimit) const;
    // Opens (creating with `mode` when absent) a file to append to or lock;
    // -1 with errno set when it cannot be opened or is refused.
    int openOrCreate(const std::string& name, mode_t mode, bool writable) const;
    // The held directory's descriptor, or -1 (errno set) when it cannot be opened.
    int fd() const;

    // Writes under a hidden temporary name, flushes it to the disk, then
    // renames it into place and flushes the directory: the bridge sees the
    // whole file or none. Throws std::runtime_error on failure.
    void writeAtomically(const std::string& name, const std::string& bytes,
                         mode_t mode = safe_file::kSharedFileMode) const;
    void remove(const std::string& name) const;

    // Waits until `done` holds, woken by changes in the directory, looking
    // again at least every `recheck` (a change the kernel does not report,
    // on a network file system, is seen all the same). False at the deadline.
    bool waitUntil(const std::function<bool()>& done, Clock::time_point deadline) const;

private:
    // Says once per name and reason that a file was refused.
    void report(const std::string& name, safe_file::Refusal refusal, int error) const;
    std::string path_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<safe_file::Directory> held_;
    mutable std::map<std::string, std::string> reported_;
};

// An exclusive lock by name in the directory (flock on a small file), held
// until destroyed. Two threads of one process exclude each other as two
// processes do; a process that dies lets go of it.
class DirectoryLock {
public:
    DirectoryLock(const BridgeDirectory& dir, const std::string& name);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    bool acquire(Clock::time_point deadline);
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// The live status file STARE.TXT, when the bridge writes one: its keys with
// their values in UTF-8.
std::optional<std::map<std::string, std::string>> ReadStatus(const BridgeDirectory& dir);

// The bridge directory a program installed beside the bridge serves by
// default: the one named by `veltar.dir` beside the program (its first line,
// an absolute path), as the bridge finds it; else /var/lib/veltar2000, the
// installed bridge directory. Nothing, with `error` set, when veltar.dir is
// there but names no directory: guessing would split the shop's files.
std::optional<std::string> DefaultBridgeDirectory(std::string& error);

// Conf.ini's Multiplu: 1 when it reads as 0 or is missing (the bridge's
// default), else 10000.
long long ReadMultiplier(const BridgeDirectory& dir);

}  // namespace veltar::client
