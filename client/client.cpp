/*
 * Works the bridge's request files from the caller's side. Each request kind is serialised by a
 * named directory lock. Companions and then the request are written atomically, and the answer is
 * recognised by a change in the answer file's identity from before the write. submit serves every
 * kind but a sale through acquireTurn and dropAndWait. sale adds a map of keys in flight and a
 * journal, so a repeated key replays its receipt, and it first settles sales left unfinished by
 * comparing BON.TXT with the identity recorded before their drop. Trading going off, read from
 * STARE.TXT, is checked before writing and while waiting.
 */
#include "client.h"

#include "code_page.h"
#include "sha256.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace veltar::client {
namespace {

constexpr const char* kErrorFile = "ERR.TXT";
constexpr const char* kDescription = "DESCRIERE.TXT";
constexpr const char* kDescriptionShort = "DESCRIER.TXT";

// There is one lock per request kind, so requests of different kinds can wait on the bridge
// together while two of one kind cannot; the name is "Client-" plus the request file's name plus
// ".lock".
std::string LockName(Kind kind) { return std::string("Client-") + RequestFileName(kind) + ".lock"; }

// Cuts at the first CR or LF, or keeps the whole text when there is neither: " 17\t\r\n" gives "
// 17\t".
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    return line;
}

Outcome Make(Status status, std::string message) {
    Outcome o;
    o.status = status;
    o.message = std::move(message);
    return o;
}

// Hashes the companion names and bytes, then the request file's name and bytes, with NUL
// separators. A key reused with other companions or another kind gets a different fingerprint and
// is answered as a conflict.
std::string Fingerprint(const RequestFiles& files) {
    std::string all;
    for (const auto& [name, bytes] : files.companions) all += name + '\0' + bytes + '\0';
    return Sha256Hex(all + RequestFileName(files.kind) + '\0' + files.request);
}

// Goes byte by byte through unsigned char, so bytes above 127 reach toupper as valid values; used
// to compare the request named in STARE.TXT regardless of case.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Takes our own request back out of the directory, when it is still the
// file we wrote: moved to a hidden name first (one step, so the bridge either
// has it under its name or not at all), then removed. False when it is no
// longer there as ours (the bridge took it).
bool Withdraw(const BridgeDirectory& dir, const std::string& request, const FileIdentity& ours) {
    const std::optional<std::string> onDisk = dir.find(request);
    // The identity taken right after our write must still match: if the bridge took ours and a new
    // file took the name, its inode or change time differs and that file is left alone.
    if (!onDisk || !(dir.identify(request) == ours)) return false;
    // The pid in the hidden name lets RemoveLeftovers clear the file once this process is gone,
    // should the removal below not happen.
    const std::string hidden = ".withdrawn." + std::to_string(getpid()) + "." + request;
    // Renames the name as found on disk, whose case may differ from the request name.
    if (std::rename((dir.path() + "/" + *onDisk).c_str(), (dir.path() + "/" + hidden).c_str()) != 0) return false;
    std::remove((dir.path() + "/" + hidden).c_str());
    return true;
}

// The temporary files a client killed mid-write left behind
// (".VANZARI.TXT.<pid>.<n>.tmp", ".withdrawn.<pid>.<name>"): removed at the
// next start, and only those of a request file of ours whose process is
// gone. Ordinary files only; nothing is followed.
void RemoveLeftovers(const std::string& path) {
    // O_NOFOLLOW refuses a path whose last part is a symbolic link; any failure here simply skips
    // the cleanup.
    const int dfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dfd < 0) return;
    // On success the DIR owns dfd and closedir releases it, so only on failure is it closed here.
    DIR* dir = ::fdopendir(dfd);
    if (dir == nullptr) {
        ::close(dfd);
        return;
    }
    const Kind kinds[] = {Kind::Sale, Kind::ReportX, Kind::ReportZ, Kind::Cash,
                          Kind::Display, Kind::Drawer, Kind::Function, Kind::NonFiscal};
    auto ours = [&](const std::string& name) {
        if (name == kDescription) return true;
        for (Kind k : kinds) {
            if (name == RequestFileName(k)) return true;
        }
        return false;
    };
    // Only plain decimal text of at most nine digits is taken as a pid, which keeps strtol in
    // range. Signal 0 only probes, and only ESRCH counts as gone, so a live process of another
    // account (EPERM) keeps its files.
    auto gone = [](const std::string& pidText) {
        if (pidText.empty() || pidText.size() > 9 ||
            pidText.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        const long pid = std::strtol(pidText.c_str(), nullptr, 10);
        return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    };
    // Names are gathered first and unlinked after the scan, so the directory is not changed while
    // readdir walks it.
    std::vector<std::string> remove;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() < 2 || name[0] != '.') continue;
        bool match = false;
        // ".withdrawn.4242.VANZARI.TXT" leaves rest "4242.VANZARI.TXT": the text before the first
        // dot is the pid, and the text after it is the request name.
        if (name.rfind(".withdrawn.", 0) == 0) {
            const std::string rest = name.substr(11);
            const std::size_t dot = rest.find('.');
            match = dot != std::string::npos && ours(rest.substr(dot + 1)) && gone(rest.substr(0, dot));
        } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
            // ".VANZARI.TXT.4242.3.tmp" gives body "VANZARI.TXT.4242.3". The last dot precedes the
            // counter and the one before it the pid, giving name "VANZARI.TXT" and pid "4242"; the
            // last == 0 case keeps last - 1 from wrapping.
            const std::string body = name.substr(1, name.size() - 5);  // NAME.pid.n
            const std::size_t last = body.rfind('.');
            const std::size_t pidDot = last == std::string::npos || last == 0 ? std::string::npos
                                                                              : body.rfind('.', last - 1);
            match = pidDot != std::string::npos && ours(body.substr(0, pidDot)) &&
                    gone(body.substr(pidDot + 1, last - pidDot - 1));
        }
        if (!match) continue;
        struct stat st {};
        // Checks the entry itself, relative to the held descriptor, so a link, directory or other
        // non-regular entry with a matching name stays.
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            remove.push_back(name);
        }
    }
    for (const std::string& name : remove) ::unlinkat(dfd, name.c_str(), 0);
    ::closedir(dir);
}

}  // namespace

std::optional<ReceiptIdentity> IdentityOf(const BridgeDirectory& dir, const std::string& request,
                                          long long receipt) {
    const std::optional<std::string> text = dir.read(kReceiptIdentityFile);
    if (!text) return std::nullopt;
    std::optional<ReceiptIdentity> id = ParseReceiptIdentity(*text);
    // An identity of another sale (an older bridge that writes none, or a
    // sale of another program) is no answer to this one.
    if (!id || id->receipt != receipt || (!request.empty() && id->request != request)) {
        return std::nullopt;
    }
    return id;
}

std::optional<long long> ReceiptNumber(const std::string& bonText) {
    const std::string line = FirstLine(bonText);
    const char* start = line.c_str();
    char* end = nullptr;
    // strtoll sets errno only on failure, so it is cleared first; an out-of-range number (ERANGE)
    // gives nothing.
    errno = 0;
    // Leading blanks are skipped and anything after the digits is ignored, so " 17\t" gives 17; a
    // line without digits gives nothing.
    const long long n = std::strtoll(start, &end, 10);
    if (end == start || errno != 0) return std::nullopt;
    return n;
}

Client::Client(std::string directory, ClientOptions options)
    : dir_(std::move(directory)),
      options_(options),
      journalDir_(options_.journalDirectory.empty() ? dir_.path() : options_.journalDirectory) {
    // Runs once per client, before any request, and only on the bridge directory.
    RemoveLeftovers(dir_.path());
}

Journal& Client::journal() {
    std::lock_guard<std::mutex> g(journalMutex_);
    // Made on first use, so a client that only submits never opens the journal. The pointer is not
    // reset afterwards, so the reference stays valid once the lock is released.
    if (!journal_) journal_ = std::make_unique<Journal>(journalDir_, options_.journalDays);
    return *journal_;
}

PrinterUnits Client::units() const {
    PrinterUnits units{ReadMultiplier(dir_)};
    if (const auto status = ReadStatus(dir_)) {
        const auto decimals = status->find("printer_decimals");
        // Only the exact value "0" changes the decimals; any other value or a missing key keeps
        // PrinterUnits' own default.
        if (decimals != status->end() && decimals->second == "0") units.cashDecimals = 0;
    }
    return units;
}

std::optional<std::string> Client::tradingOff() const {
    const auto status = ReadStatus(dir_);
    if (!status) return std::nullopt;
    const auto trading = status->find("trading");
    // Only the exact value "off" stops trading; a missing STARE.TXT or key counts as trading.
    if (trading == status->end() || trading->second != "off") return std::nullopt;
    const auto reason = status->find("trading_reason");
    return reason != status->end() && !reason->second.empty() ? reason->second : "trading is off";
}

Outcome Client::submit(const RequestFiles& files, Clock::duration timeout) {
    // One deadline covers both the wait for the lock and the wait for the answer.
    const auto deadline = Clock::now() + timeout;
    // Checked before taking the lock, so nothing queues while trading is off.
    if (auto reason = tradingOff()) return Make(Status::TradingOff, *reason);
    DirectoryLock lock(dir_, LockName(files.kind));
    if (auto o = acquireTurn(lock, files.kind, deadline)) return *o;
    return dropAndWait(files, deadline, {});
}

std::optional<Outcome> Client::acquireTurn(DirectoryLock& lock, Kind kind, Clock::time_point deadline) {
    // In short turns, so that trading going off behind a waiting request is
    // answered at once instead of at the deadline.
    for (;;) {
        const auto now = Clock::now();
        // Each try lasts at most 200 ms, so a 5 s timeout gives about 25 tries with STARE.TXT read
        // between them. Returning nothing means the lock is held; it is released when the caller's
        // DirectoryLock is destroyed.
        if (lock.acquire(std::min(deadline, now + std::chrono::milliseconds(200)))) return std::nullopt;
        if (auto reason = tradingOff()) return Make(Status::TradingOff, *reason);
        if (Clock::now() >= deadline) {
            return Make(Status::Busy, std::string("another ") + KindName(kind) +
                                          " request is still waiting for the bridge; nothing was written: send "
                                          "this one again");
        }
    }
}

Outcome Client::dropAndWait(const RequestFiles& files, Clock::time_point deadline,
                            const std::function<void(const FileIdentity&)>& beforeDrop) {
    const std::string request = RequestFileName(files.kind);
    const char* answerName = AnswerFileName(files.kind);
    // A request of the same kind that is not ours (another program, or one
    // that timed out earlier) goes first; ours waits its turn.
    std::optional<std::string> off;
    // The predicate stores tradingOff's answer in off, so after the wait off tells which condition
    // ended it.
    if (!dir_.waitUntil([&] { return (off = tradingOff()) || !dir_.present(request); }, deadline)) {
        return Make(Status::Busy, "an earlier " + request +
                                      " is still waiting for the bridge; nothing was written: send this one again");
    }
    if (off) return Make(Status::TradingOff, *off);
    try {
        if (files.kind == Kind::Sale) {
            // Description lines or a buyer's code left from elsewhere would
            // be printed on this receipt.
            const auto carries = [&](const char* name) {
                for (const auto& [companion, bytes] : files.companions) {
                    if (companion == name) return true;
                }
                return false;
            };
            // Removes DESCRIER.TXT, the shorter spelling, along with the long name.
            if (!carries(kDescription)) {
                dir_.remove(kDescription);
                dir_.remove(kDescriptionShort);
            }
            if (!carries(kBuyerTaxCodeFile)) dir_.remove(kBuyerTaxCodeFile);
        }
        // Taken before anything is written, so a later change of either file answers this request.
        // A kind without an answer file keeps an empty identity and is never answered through it.
        const FileIdentity answerBefore = answerName ? dir_.identify(answerName) : FileIdentity{};
        const FileIdentity errorBefore = dir_.identify(kErrorFile);
        // Companions go first, so the request never appears without them.
        for (const auto& [name, bytes] : files.companions) dir_.writeAtomically(name, bytes);
        // A sale records BON.TXT's prior identity here while no request is yet in place; a
        // runtime_error thrown there ends below as Refused.
        if (beforeDrop) beforeDrop(answerBefore);
        dir_.writeAtomically(request, files.request);
        // Kept to recognise our own file later: watch ignores a different file under the name, and
        // Withdraw touches only this one.
        const FileIdentity ours = dir_.identify(request);

        const auto answered = [&] { return answerName && !(dir_.identify(answerName) == answerBefore); };
        const auto errorChanged = [&] { return !(dir_.identify(kErrorFile) == errorBefore); };
        const auto errorText = [&] { return Cp1250ToUtf8(FirstLine(dir_.read(kErrorFile).value_or(""))); };

        // While it waits, the bridge may refuse it (it stays, untaken,
        // named in STARE.TXT), stop trading, or end: each is answered at
        // once, and our own file is taken back so nothing prints later.
        enum class Seen { Nothing, Refused, Off };
        Seen seen = Seen::Nothing;
        std::string reason;
        const auto watch = [&] {
            // The request being gone means the bridge took it; what it answered is read further
            // down.
            if (!dir_.present(request)) return true;
            const auto status = ReadStatus(dir_);
            // Without STARE.TXT, or when another file now sits under the name, nothing is judged
            // and the wait goes on.
            if (!status || !(dir_.identify(request) == ours)) return false;
            const auto refused = status->find("refused_request");
            // STARE.TXT must name this request and ERR.TXT must have changed since before the
            // write, so a refusal left from an earlier request does not count.
            if (refused != status->end() && Upper(refused->second) == Upper(request) && errorChanged()) {
                seen = Seen::Refused;
                reason = errorText();
                return true;
            }
            if (auto why = tradingOff()) {
                seen = Seen::Off;
                reason = *why;
                return true;
            }
            return false;
        };
        const bool over = dir_.waitUntil(watch, deadline);
        if (over && seen != Seen::Nothing) {
            if (Withdraw(dir_, request, ours)) {
                return Make(seen == Seen::Refused ? Status::Refused : Status::TradingOff, reason);
            }
            // Taken meanwhile after all: its answer follows.
            dir_.waitUntil([&] { return !dir_.present(request); }, deadline);
        }
        // At the deadline, or still present after the last wait, the request is left where it is;
        // pending tells the caller it may still print.
        if (!over || dir_.present(request)) {
            Outcome o = Make(Status::TimedOut, request + " is still in the bridge's directory: the request is "
                                                         "pending and the bridge will carry it out when it can");
            if (errorChanged()) o.message += "; the bridge said: " + errorText();
            o.pending = true;
            return o;
        }
        // The sale's answer is written before its request goes; the others'
        // may follow just after.
        if (answerName && files.kind != Kind::Sale) {
            // Waits up to answerGrace after the request's removal, but never past the deadline:
            // with 2 s left and the default 5000 ms, at most 2 s.
            dir_.waitUntil([&] { return answered() || errorChanged(); },
                           std::min(deadline, Clock::now() + options_.answerGrace));
        }
        if (files.kind == Kind::Sale) {
            // A sale gets no grace: BON.TXT must already differ from its identity before the
            // write.
            if (!answered()) {
                return Make(Status::Refused, errorChanged() ? errorText()
                                                            : "the bridge removed VANZARI.TXT without writing "
                                                              "BON.TXT: the sale was not printed");
            }
            Outcome o;
            const std::string text = dir_.read(answerName).value_or("");
            o.receipt = ReceiptNumber(text);
            o.answer = text;
            // The status stays Done by default; a BON.TXT whose first line holds no number is
            // reported Refused with its text.
            if (!o.receipt) return Make(Status::Refused, "BON.TXT holds no receipt number: '" + Cp1250ToUtf8(text) + "'");
            // The hash of the exact VANZARI.TXT bytes ties BONID.TXT to this sale; a mismatch
            // leaves identity empty.
            o.identity = IdentityOf(dir_, Fnv1aHex(files.request), *o.receipt);
            return o;
        }
        // A changed ERR.TXT counts only when no answer came; with both, the answer wins. A kind
        // without an answer file is therefore Done unless ERR.TXT changed.
        if (errorChanged() && !answered()) return Make(Status::Refused, errorText());
        Outcome o;
        if (answered()) {
            o.answer = dir_.read(answerName);
            // The periodic report answers "1", TAB and why when it was not printed.
            if (files.kind == Kind::PeriodicReport && o.answer && !o.answer->empty() && (*o.answer)[0] == '1') {
                const std::string why = FirstLine(*o.answer);
                // "1\tno data\r\n" gives "no data": the flag and TAB are dropped, and a line of
                // two bytes or fewer is kept whole.
                Outcome refused = Make(Status::Refused, Cp1250ToUtf8(why.size() > 2 ? why.substr(2) : why));
                refused.answer = o.answer;
                return refused;
            }
        }
        return o;
    } catch (const std::runtime_error& failure) {
        return Make(Status::Refused, failure.what());
    }
}

std::optional<Outcome> Client::settleUnfinished(Clock::time_point deadline) {
    for (const JournalEntry& entry : journal().unfinished()) {
        // Nothing else drops a sale before this one is settled, so the next
        // BON.TXT after it is its answer.
        if (!dir_.waitUntil([&] { return !dir_.present(RequestFileName(Kind::Sale)); }, deadline)) {
            Outcome o = Make(Status::TimedOut, "the sale of key '" + entry.key +
                                                   "' is still waiting for the bridge in VANZARI.TXT");
            o.pending = true;
            return o;
        }
        JournalEntry settled = entry;
        const FileIdentity now = dir_.identify(AnswerFileName(Kind::Sale));
        std::optional<long long> receipt;
        // An unchanged BON.TXT means the dropped sale was never answered, so it is settled void. A
        // changed one whose first line holds no number is void too.
        if (!(now == FileIdentity::decode(entry.bonBefore))) {
            receipt = ReceiptNumber(dir_.read(AnswerFileName(Kind::Sale)).value_or(""));
        }
        settled.state = receipt ? journal_state::kDone : journal_state::kVoid;
        settled.receipt = receipt.value_or(0);
        if (receipt) {
            if (const auto id = IdentityOf(dir_, "", *receipt)) settled.identity = FormatReceiptIdentity(*id);
        }
        journal().record(settled);
    }
    return std::nullopt;
}

Outcome Client::sale(const RequestFiles& files, const std::optional<std::string>& key, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    const std::string fingerprint = Fingerprint(files);
    const auto fromJournal = [&](const JournalEntry& e) -> std::optional<Outcome> {
        if (e.fingerprint != fingerprint) {
            return Make(Status::Conflict, "the key '" + e.key + "' was used for another sale");
        }
        if (e.state == journal_state::kDone) {
            Outcome o;
            o.receipt = e.receipt;
            o.replayed = true;
            // The identity the first answer gave, as it was.
            if (!e.identity.empty()) o.identity = ParseReceiptIdentity(e.identity);
            return o;
        }
        return std::nullopt;
    };

    // mutex_ guards only inFlight_ and is released before any slow step.
    std::unique_lock<std::mutex> guard(mutex_);
    if (key) {
        // A second call with a key already running in this process is answered at once: Conflict
        // for another body, otherwise InProgress with the running call's state.
        if (const auto it = inFlight_.find(*key); it != inFlight_.end()) {
            if (it->second.fingerprint != fingerprint) {
                return Make(Status::Conflict, "the key '" + *key + "' was used for another sale");
            }
            Outcome o = Make(Status::InProgress, "the sale of this key is being carried out");
            o.state = it->second.state;
            return o;
        }
        inFlight_[*key] = {fingerprint, "queued"};
    }
    guard.unlock();
    const auto setState = [&](const char* state) {
        if (!key) return;
        std::lock_guard<std::mutex> g(mutex_);
        inFlight_[*key].state = state;
    };
    // Erases the key on every return from here on, so a later call with it reads the journal
    // instead of being told InProgress.
    struct Leave {
        Client& c;
        const std::optional<std::string>& key;
        ~Leave() {
            if (!key) return;
            std::lock_guard<std::mutex> g(c.mutex_);
            c.inFlight_.erase(*key);
        }
    } leave{*this, key};

    if (key) {
        try {
            // Asked before the directory lock, so a replay need not wait for another sale's turn.
            if (auto e = journal().find(*key)) {
                if (auto o = fromJournal(*e)) return *o;
            }
        } catch (const std::runtime_error& failure) {
            return Make(Status::Refused, failure.what());
        }
    }

    DirectoryLock lock(dir_, LockName(Kind::Sale));
    if (auto o = acquireTurn(lock, Kind::Sale, deadline)) return *o;
    try {
        // Earlier unfinished sales are settled first. The key is looked up again because its own
        // entry may have just been settled, or written by another process while this one waited.
        if (auto o = settleUnfinished(deadline)) return *o;
        if (key) {
            if (auto e = journal().find(*key)) {
                if (auto o = fromJournal(*e)) return *o;
            }
        }
    } catch (const std::runtime_error& failure) {
        return Make(Status::Refused, failure.what());
    }
    // A replayed key answers even while trading is off; a new sale is not
    // written then.
    if (auto reason = tradingOff()) return Make(Status::TradingOff, *reason);
    setState("printing");
    JournalEntry entry;
    bool recorded = false;
    Outcome o = dropAndWait(files, deadline, [&](const FileIdentity& bonBefore) {
        // Both throw, and the request is then not written.
        if (!key) {
            // Without a key nothing is recorded, but the journal is still flushed before the drop.
            journal().flush();
            return;
        }
        // The dropped entry carries BON.TXT's identity from before the write, which
        // settleUnfinished later compares with the file.
        entry = {*key, fingerprint, journal_state::kDropped, 0, 0, bonBefore.encode(), {}};
        journal().record(entry);
        recorded = true;
    });
    // Only Done and Refused are final. A sale that timed out, was busy or met trading off keeps
    // its dropped entry, which settleUnfinished judges from BON.TXT at the next sale.
    if (recorded && (o.status == Status::Done || o.status == Status::Refused)) {
        entry.state = o.status == Status::Done ? journal_state::kDone : journal_state::kVoid;
        entry.receipt = o.receipt.value_or(0);
        if (o.identity) entry.identity = FormatReceiptIdentity(*o.identity);
        try {
            journal().record(entry, false);
        } catch (const std::runtime_error&) {
            // The next sale settles it from BON.TXT.
        }
    }
    return o;
}

}  // namespace veltar::client
