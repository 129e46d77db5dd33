// The bridge's directory as a caller sees it: files found in any case, a
// file's identity (to tell a new answer from an old one), requests written
// whole in one rename, waits on the directory with a deadline, and the locks
// that keep one request of a kind at a time across threads and processes.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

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

class BridgeDirectory {
public:
    explicit BridgeDirectory(std::string path);

    const std::string& path() const { return path_; }

    // The name on disk of `name` compared in upper case, as the bridge
    // recognises its files; nothing when absent.
    std::optional<std::string> find(const std::string& name) const;
    bool present(const std::string& name) const { return find(name).has_value(); }
    FileIdentity identify(const std::string& name) const;
    std::optional<std::string> read(const std::string& name) const;

    // Writes under a hidden temporary name, flushes it to the disk, then
    // renames it into place and flushes the directory: the bridge sees the
    // whole file or none. Throws std::runtime_error on failure.
    void writeAtomically(const std::string& name, const std::string& bytes) const;
    void remove(const std::string& name) const;

    // Waits until `done` holds, woken by changes in the directory, looking
    // again at least every `recheck` (a change the kernel does not report,
    // on a network file system, is seen all the same). False at the deadline.
    bool waitUntil(const std::function<bool()>& done, Clock::time_point deadline) const;

private:
    std::string path_;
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
