// The idempotency journal: for each key a caller gave a sale, the body's
// fingerprint, how far the sale got and its receipt number. Kept in the
// bridge's directory beside the bridge's own sale record, appended line by
// line and flushed to the disk before the request is dropped, so neither a
// restart nor a crash of the caller, the service or the bridge can make a
// retry print the sale a second time.
#pragma once

#include "bridge_directory.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace veltar::client {

namespace journal_state {
// The request is about to be, or was, put into the directory; the receipt is
// not known yet. `bonBefore` says what BON.TXT was before it.
inline constexpr const char* kDropped = "dropped";
// Printed: `receipt` holds its number.
inline constexpr const char* kDone = "done";
// Not printed: the request never reached the bridge, or went without an
// answer. A retry drops it again.
inline constexpr const char* kVoid = "void";
}  // namespace journal_state

struct JournalEntry {
    std::string key;
    std::string fingerprint;
    std::string state;
    long long receipt = 0;
    long long time = 0;  // seconds since the epoch of the last change
    std::string bonBefore;
    // The sale's identity answer (BONID.TXT's text) once done; empty when
    // none came. Kept as hexadecimal in the journal's seventh field.
    std::string identity;
};

class Journal {
public:
    static constexpr const char* kFileName = "Veltar.keys";

    // Entries finished more than `keepDays` ago are dropped when the journal
    // is opened, and once a day after that (a service runs for months);
    // unfinished ones are always kept.
    Journal(const BridgeDirectory& dir, int keepDays);

    std::optional<JournalEntry> find(const std::string& key);
    std::vector<JournalEntry> unfinished();
    // Appends, and with `durable` flushes the journal to the disk before it
    // returns; throws std::runtime_error when the journal cannot be written
    // (the caller must not drop the request then). A record that says how a
    // sale ended need not wait for the disk: the next drop flushes the
    // journal first (`flush`), and until then BON.TXT still tells it.
    void record(JournalEntry entry, bool durable = true);
    // Flushes what this or another process appended without waiting.
    void flush();

    // A key a caller may give: 1 to 128 visible ASCII characters.
    static bool ValidKey(const std::string& key);

private:
    void refresh();  // with the lock held: reads what others appended
    void compact(long long now);

    std::mutex mutex_;  // threads of one process share the entries
    const BridgeDirectory& dir_;
    int keepDays_;
    std::map<std::string, JournalEntry> entries_;
    unsigned long long inode_ = 0;
    long long offset_ = 0;
    long long compacted_ = 0;  // when stale entries were last dropped
};

}  // namespace veltar::client
