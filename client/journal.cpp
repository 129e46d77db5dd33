#include "journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>

namespace veltar::client {
namespace {

constexpr const char* kLockName = "Veltar.keys.lock";
// The journal is the group's, read and written by the clients' accounts and
// no one else: others have no business with the shop's keys.
constexpr mode_t kJournalMode = 0660;
// Far above a month of a busy shop's sales (some 250 bytes a key); a larger
// file is refused rather than read without end.
constexpr long long kJournalLimit = 64LL * 1024 * 1024;

// Opens the journal to read, never through a link; -1 when absent. A file
// that is there and refused (a link, a FIFO, a hard link) is a failure: the
// journal must not be taken as empty, or a retry would print again.
int OpenJournal(const BridgeDirectory& dir, struct stat& st) {
    const int dirFd = dir.fd();
    if (dirFd < 0) throw std::runtime_error("cannot open " + dir.path() + ": " + std::strerror(errno));
    const safe_file::Opened opened = safe_file::OpenForReading(dirFd, Journal::kFileName);
    if (opened.refusal == safe_file::Refusal::kAbsent) return -1;
    if (opened.fd < 0) {
        throw std::runtime_error(safe_file::Describe(dir.path() + "/" + Journal::kFileName, opened.refusal,
                                                     opened.error));
    }
    st = opened.info;
    if (st.st_size > kJournalLimit) {
        ::close(opened.fd);
        throw std::runtime_error(safe_file::Describe(dir.path() + "/" + Journal::kFileName,
                                                     safe_file::Refusal::kTooLarge, EFBIG));
    }
    return opened.fd;
}
constexpr auto kLockWait = std::chrono::seconds(30);

std::optional<JournalEntry> ParseLine(const std::string& line) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        f.push_back(line.substr(start, tab - start));
    }
    f.push_back(line.substr(start));
    // Six fields, or seven with the identity: lines written before the
    // identity was kept still read.
    if ((f.size() != 6 && f.size() != 7) || !Journal::ValidKey(f[0])) return std::nullopt;
    JournalEntry e;
    e.key = f[0];
    e.fingerprint = f[1];
    e.state = f[2];
    if (e.state != journal_state::kDropped && e.state != journal_state::kDone &&
        e.state != journal_state::kVoid) {
        return std::nullopt;
    }
    try {
        e.receipt = std::stoll(f[3]);
        e.time = std::stoll(f[4]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    e.bonBefore = f[5];
    if (f.size() == 7) {
        const std::string& hex = f[6];
        if (hex.size() % 2 != 0) return std::nullopt;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            const auto digit = [](char c) {
                return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            };
            const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            e.identity += static_cast<char>(hi * 16 + lo);
        }
    }
    return e;
}

std::string Line(const JournalEntry& e) {
    std::string line = e.key + "\t" + e.fingerprint + "\t" + e.state + "\t" + std::to_string(e.receipt) + "\t" +
                       std::to_string(e.time) + "\t" + e.bonBefore;
    if (!e.identity.empty()) {
        // Hexadecimal: the printer's texts may hold any byte.
        static constexpr char kHex[] = "0123456789abcdef";
        line += '\t';
        for (unsigned char c : e.identity) {
            line += kHex[c >> 4];
            line += kHex[c & 15];
        }
    }
    return line + "\r\n";
}

void WriteAll(int fd, const std::string& bytes, const std::string& what) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot write " + what + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
}

class JournalLock {
public:
    explicit JournalLock(const BridgeDirectory& dir) : lock_(dir, kLockName) {
        if (!lock_.acquire(Clock::now() + kLockWait)) {
            throw std::runtime_error(std::string("cannot lock ") + kLockName + " in " + dir.path());
        }
    }

private:
    DirectoryLock lock_;
};

}  // namespace

bool Journal::ValidKey(const std::string& key) {
    if (key.empty() || key.size() > 128) return false;
    for (unsigned char c : key) {
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

Journal::Journal(const BridgeDirectory& dir, int keepDays) : dir_(dir), keepDays_(keepDays) {
    JournalLock lock(dir_);
    refresh();
    compact(static_cast<long long>(std::time(nullptr)));
}

void Journal::refresh() {
    struct stat st;
    const int fd = OpenJournal(dir_, st);
    if (fd < 0) {
        entries_.clear();
        inode_ = 0;
        offset_ = 0;
        return;
    }
    // Another process compacted it: read it all again.
    if (st.st_ino != inode_ || st.st_size < offset_) {
        entries_.clear();
        inode_ = st.st_ino;
        offset_ = 0;
    }
    std::string text;
    char buffer[8192];
    ::lseek(fd, offset_, SEEK_SET);
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (offset_ + static_cast<long long>(text.size()) > kJournalLimit) break;  // grew while read
    }
    ::close(fd);
    // Only whole lines count: a line torn by a crash in the middle of its
    // write has no line end and is skipped.
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        if (std::optional<JournalEntry> e = ParseLine(text.substr(start, end - start))) {
            entries_[e->key] = *e;
        }
    }
    offset_ += static_cast<long long>(start);
}

void Journal::compact(long long now) {
    compacted_ = now;
    const long long horizon = now - static_cast<long long>(keepDays_) * 86400;
    bool stale = false;
    for (const auto& [key, e] : entries_) stale = stale || (e.state != journal_state::kDropped && e.time < horizon);
    if (!stale) return;
    std::string text;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.state != journal_state::kDropped && it->second.time < horizon) {
            it = entries_.erase(it);
        } else {
            text += Line(it->second);
            ++it;
        }
    }
    dir_.writeAtomically(kFileName, text, kJournalMode);
    inode_ = 0;
    offset_ = 0;
    entries_.clear();
    refresh();
}

std::optional<JournalEntry> Journal::find(const std::string& key) {
    std::lock_guard<std::mutex> guard(mutex_);
    JournalLock lock(dir_);
    refresh();
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

std::vector<JournalEntry> Journal::unfinished() {
    std::lock_guard<std::mutex> guard(mutex_);
    JournalLock lock(dir_);
    refresh();
    std::vector<JournalEntry> result;
    for (const auto& [key, e] : entries_) {
        if (e.state == journal_state::kDropped) result.push_back(e);
    }
    return result;
}

void Journal::record(JournalEntry entry, bool durable) {
    entry.time = static_cast<long long>(std::time(nullptr));
    const std::string path = dir_.path() + "/" + kFileName;
    std::lock_guard<std::mutex> guard(mutex_);
    JournalLock lock(dir_);
    refresh();
    const bool created = inode_ == 0;
    // Never through a link, never into a FIFO or another account's file.
    const int fd = dir_.openOrCreate(kFileName, kJournalMode, true);
    if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    try {
        // A line torn by a crash in the middle of its write would swallow
        // this one: it is ended first, and stays unreadable on its own.
        struct stat st;
        const bool torn = ::fstat(fd, &st) == 0 && st.st_size > offset_ && st.st_ino == inode_;
        WriteAll(fd, (torn ? "\r\n" : "") + Line(entry), path);
        if (durable && ::fdatasync(fd) != 0) throw std::runtime_error("cannot flush " + path + ": " + std::strerror(errno));
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    if (entry.time - compacted_ >= 86400) compact(entry.time);
    if (created) {
        // A new file is durable only once its directory entry is.
        const int dfd = dir_.fd();
        if (dfd >= 0) ::fsync(dfd);
    }
    refresh();
}

}  // namespace veltar::client

namespace veltar::client {

void Journal::flush() {
    struct stat st;
    const int fd = OpenJournal(dir_, st);
    if (fd < 0) return;
    const int result = ::fdatasync(fd);
    ::close(fd);
    if (result != 0) throw std::runtime_error(std::string("cannot flush ") + kFileName + ": " + std::strerror(errno));
}

}  // namespace veltar::client
