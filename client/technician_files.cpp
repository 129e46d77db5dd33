/*
 * Reads the bridge directory for the technician's page without writing to it: the tail of
 * Veltar.log, the list of archived day-end reports in Rap/, and one such report's bytes. Each
 * reader opens `dir` as a safe_file::Directory and then opens Rap as a Directory relative to it.
 * Each file is thus reached by a name inside an open directory descriptor, never by a joined path
 * string. Fd and ReadAt serve the log tail, and LocalTime formats the listing's modification
 * times.
 */
#include "technician_files.h"

#include "code_page.h"
#include "core/safe_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <set>

namespace veltar::client {
namespace {

constexpr const char* kLogName = "Veltar.log";
constexpr const char* kArchiveDirectory = "Rap";

// A descriptor closed when it goes out of scope.
class Fd {
public:
    // Owns one descriptor; copying is deleted so the descriptor is closed exactly once.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads up to `size` bytes at `offset`, looping over short reads and retrying EINTR. A read error
// gives false; an early end of file keeps what was read and still gives true.
bool ReadAt(int fd, std::string& out, std::size_t size, off_t offset) {
    out.assign(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;  // the file shrank meanwhile
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return true;
}

// The formatted text is 19 characters, well inside the 32-byte buffer.
std::string LocalTime(time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

}  // namespace

LogTail ReadLogTail(const std::string& dir, std::size_t maxLines) {
    LogTail tail;
    // Members of the bridge's group can put a link, a FIFO or a hard link in
    // the log's place: none is followed, waited on or read.
    const safe_file::Directory directory(dir);
    if (!directory.ok()) return tail;
    const safe_file::Opened opened = safe_file::OpenForReading(directory.fd(), kLogName);
    if (opened.fd < 0) return tail;
    const Fd log(opened.fd);
    const struct stat& st = opened.info;
    // The size comes from the stat taken when the file was opened; if the log grows afterwards,
    // only the bytes up to that size are read.
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::size_t length = std::min(size, kLogTailBytes);
    std::string bytes;
    // Reads the last `length` bytes: for a 100000-byte log, 65536 bytes from offset 34464. For a
    // log under kLogTailBytes, it reads the whole file from offset 0.
    if (!ReadAt(log.get(), bytes, length, static_cast<off_t>(size - length))) return tail;
    tail.readable = true;
    std::size_t start = 0;
    // Only when the window starts inside the file can its first bytes be the middle of a line. A
    // window with no newline at all yields no lines.
    if (length < size) {
        // Begun inside a line: its rest is no line of its own.
        const std::size_t end = bytes.find('\n');
        start = end == std::string::npos ? bytes.size() : end + 1;
    }
    std::vector<std::string> lines;
    // A final newline ends the loop with `start` equal to the size, so it adds no empty last line.
    // A last line without a newline is still kept.
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        // Drops the carriage return of CRLF line endings.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    // Keeps only the last `maxLines`, oldest first; all lines are converted from code page 1250 to
    // UTF-8.
    const std::size_t first = lines.size() > maxLines ? lines.size() - maxLines : 0;
    for (std::size_t i = first; i < lines.size(); ++i) tail.lines.push_back(Cp1250ToUtf8(lines[i]));
    return tail;
}

bool IsArchiveName(const std::string& name) {
    const std::size_t dot = name.find('.');
    // find returns the first dot, so it must sit at index 14; a second dot later fails the digit
    // check. A size of 16 to 18 leaves one to three digits after the dot, as in
    // "20261213154100.1".
    if (dot != 14 || name.size() < 16 || name.size() > 18) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i == dot) continue;
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}

ArchiveListing ListArchive(const std::string& dir, std::size_t maxEntries) {
    ArchiveListing listing;
    const safe_file::Directory directory(dir);
    if (!directory.ok()) return listing;
    // Rap itself is never reached through a link.
    const safe_file::Directory archive(directory, kArchiveDirectory);
    if (!archive.ok()) return listing;
    // fdopendir takes a descriptor of its own; the stat calls use Rap's.
    DIR* entries = ::fdopendir(::dup(archive.fd()));
    if (entries == nullptr) return listing;
    // The newest names only, kept as the scan goes: a directory filled with
    // files costs time to list, never memory.
    std::set<std::string> newest;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        // Checking the name first means no stat call is made for any entry that is not an archive
        // name.
        if (!IsArchiveName(name)) continue;
        struct stat st;
        if (archive.statNoFollow(name, st) != 0 || !S_ISREG(st.st_mode)) continue;
        // The set orders names by string comparison. The fourteen-digit time prefix has a fixed
        // width, so the smallest name is the oldest, and erasing begin() keeps the newest
        // `maxEntries`.
        newest.insert(name);
        if (newest.size() > maxEntries) {
            newest.erase(newest.begin());
            listing.more = true;
        }
    }
    ::closedir(entries);
    for (auto it = newest.rbegin(); it != newest.rend(); ++it) {
        struct stat st;
        // Stats each name again because a file may be removed or replaced between the scan and
        // this pass; such names are skipped.
        if (archive.statNoFollow(*it, st) != 0 || !S_ISREG(st.st_mode)) continue;
        listing.files.push_back({*it, static_cast<long long>(st.st_size), LocalTime(st.st_mtime)});
    }
    return listing;
}

ArchiveRead ReadArchiveFile(const std::string& dir, const std::string& name, std::string& bytes) {
    if (!IsArchiveName(name)) return ArchiveRead::NotFound;
    const safe_file::Directory directory(dir);
    if (!directory.ok()) return ArchiveRead::NotFound;
    const safe_file::Directory archive(directory, kArchiveDirectory);
    if (!archive.ok()) return ArchiveRead::NotFound;
    // Any refusal other than kTooLarge, or no content, is reported as NotFound.
    safe_file::ReadResult read = safe_file::ReadBounded(archive.fd(), name, kArchiveFileBytes);
    if (read.refusal == safe_file::Refusal::kTooLarge) return ArchiveRead::TooLarge;
    if (!read.content) return ArchiveRead::NotFound;
    bytes = std::move(*read.content);
    return ArchiveRead::Ok;
}

}  // namespace veltar::client
