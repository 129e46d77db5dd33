// What the technician's page shows of the bridge directory besides
// STARE.TXT: the end of the bridge's log and the day-end report archive
// (Rap/). Read only, and the directory is hostile ground: nothing is opened
// through a symbolic link, only regular files are read (a FIFO never blocks
// a reader), every read is bounded, and an archive file is served only by a
// name of the archive's own form, so no request can name a path.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace veltar::client {

// At most this much of the log's end is read, whatever its size.
inline constexpr std::size_t kLogTailBytes = 64 * 1024;
// An archive file holds one line of a day-end report; anything larger is
// not one of the bridge's.
inline constexpr std::size_t kArchiveFileBytes = 64 * 1024;

struct LogTail {
    bool readable = false;           // Veltar.log is there and a regular file
    std::vector<std::string> lines;  // the last lines, oldest first, UTF-8
};

// The last `maxLines` lines of Veltar.log in `dir`, from its last
// kLogTailBytes at most. A log that is missing, a link or not a regular
// file is not readable and has no lines.
LogTail ReadLogTail(const std::string& dir, std::size_t maxLines);

// The bridge names each archived day-end report Rap/<YYYYMMDDhhmmss>.<POS>
// (fourteen digits, a dot, the till's number of one to three digits).
bool IsArchiveName(const std::string& name);

struct ArchiveEntry {
    std::string name;
    long long size = 0;
    std::string modified;  // local time, YYYY-MM-DD hh:mm:ss
};

struct ArchiveListing {
    std::vector<ArchiveEntry> files;  // newest name first
    bool more = false;                // more than `maxEntries` were there
};

// The regular files of `dir`/Rap whose names are archive names, the newest
// `maxEntries` of them. Rap missing, a link or not a directory: none.
ArchiveListing ListArchive(const std::string& dir, std::size_t maxEntries);

enum class ArchiveRead { Ok, NotFound, TooLarge };

// One archive file's bytes as the bridge wrote them (code page 1250). A name
// that is not an archive name, a link, or anything but a regular file is
// NotFound.
ArchiveRead ReadArchiveFile(const std::string& dir, const std::string& name, std::string& bytes);

}  // namespace veltar::client
