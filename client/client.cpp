#include "client.h"

#include "code_page.h"
#include "sha256.h"

#include <cstdlib>
#include <stdexcept>

namespace veltar::client {
namespace {

constexpr const char* kErrorFile = "ERR.TXT";
constexpr const char* kDescription = "DESCRIERE.TXT";
constexpr const char* kDescriptionShort = "DESCRIER.TXT";

std::string LockName(Kind kind) { return std::string("Client-") + RequestFileName(kind) + ".lock"; }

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

std::string Fingerprint(const RequestFiles& files) {
    std::string all;
    for (const auto& [name, bytes] : files.companions) all += name + '\0' + bytes + '\0';
    return Sha256Hex(all + RequestFileName(files.kind) + '\0' + files.request);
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
    errno = 0;
    const long long n = std::strtoll(start, &end, 10);
    if (end == start || errno != 0) return std::nullopt;
    return n;
}

Client::Client(std::string directory, ClientOptions options)
    : dir_(std::move(directory)),
      options_(options),
      journalDir_(options_.journalDirectory.empty() ? dir_.path() : options_.journalDirectory) {}

Journal& Client::journal() {
    std::lock_guard<std::mutex> g(journalMutex_);
    if (!journal_) journal_ = std::make_unique<Journal>(journalDir_, options_.journalDays);
    return *journal_;
}

std::optional<std::string> Client::tradingOff() const {
    const auto status = ReadStatus(dir_);
    if (!status) return std::nullopt;
    const auto trading = status->find("trading");
    if (trading == status->end() || trading->second != "off") return std::nullopt;
    const auto reason = status->find("trading_reason");
    return reason != status->end() && !reason->second.empty() ? reason->second : "trading is off";
}

Outcome Client::submit(const RequestFiles& files, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    if (auto reason = tradingOff()) return Make(Status::TradingOff, *reason);
    DirectoryLock lock(dir_, LockName(files.kind));
    if (!lock.acquire(deadline)) {
        return Make(Status::TimedOut, std::string("another ") + KindName(files.kind) +
                                          " request is still being carried out; nothing was written");
    }
    return dropAndWait(files, deadline, {});
}

Outcome Client::dropAndWait(const RequestFiles& files, Clock::time_point deadline,
                            const std::function<void(const FileIdentity&)>& beforeDrop) {
    const std::string request = RequestFileName(files.kind);
    const char* answerName = AnswerFileName(files.kind);
    // A request of the same kind that is not ours (another program, or one
    // that timed out earlier) goes first; ours waits its turn.
    if (!dir_.waitUntil([&] { return !dir_.present(request); }, deadline)) {
        Outcome o = Make(Status::TimedOut, "an earlier " + request +
                                               " is still waiting for the bridge; nothing was written");
        return o;
    }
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
            if (!carries(kDescription)) {
                dir_.remove(kDescription);
                dir_.remove(kDescriptionShort);
            }
            if (!carries(kBuyerTaxCodeFile)) dir_.remove(kBuyerTaxCodeFile);
        }
        const FileIdentity answerBefore = answerName ? dir_.identify(answerName) : FileIdentity{};
        const FileIdentity errorBefore = dir_.identify(kErrorFile);
        for (const auto& [name, bytes] : files.companions) dir_.writeAtomically(name, bytes);
        if (beforeDrop) beforeDrop(answerBefore);
        dir_.writeAtomically(request, files.request);

        const auto answered = [&] { return answerName && !(dir_.identify(answerName) == answerBefore); };
        const auto errorChanged = [&] { return !(dir_.identify(kErrorFile) == errorBefore); };
        const auto errorText = [&] { return Cp1250ToUtf8(FirstLine(dir_.read(kErrorFile).value_or(""))); };

        if (!dir_.waitUntil([&] { return !dir_.present(request); }, deadline)) {
            Outcome o = Make(Status::TimedOut, request + " is still in the bridge's directory: the request is "
                                                         "pending and the bridge will carry it out when it can");
            if (errorChanged()) o.message += "; the bridge said: " + errorText();
            o.pending = true;
            return o;
        }
        // The sale's answer is written before its request goes; the others'
        // may follow just after.
        if (answerName && files.kind != Kind::Sale) {
            dir_.waitUntil([&] { return answered() || errorChanged(); },
                           std::min(deadline, Clock::now() + options_.answerGrace));
        }
        if (files.kind == Kind::Sale) {
            if (!answered()) {
                return Make(Status::Refused, errorChanged() ? errorText()
                                                            : "the bridge removed VANZARI.TXT without writing "
                                                              "BON.TXT: the sale was not printed");
            }
            Outcome o;
            const std::string text = dir_.read(answerName).value_or("");
            o.receipt = ReceiptNumber(text);
            o.answer = text;
            if (!o.receipt) return Make(Status::Refused, "BON.TXT holds no receipt number: '" + Cp1250ToUtf8(text) + "'");
            o.identity = IdentityOf(dir_, Fnv1aHex(files.request), *o.receipt);
            return o;
        }
        if (errorChanged() && !answered()) return Make(Status::Refused, errorText());
        Outcome o;
        if (answered()) {
            o.answer = dir_.read(answerName);
            // The periodic report answers "1", TAB and why when it was not printed.
            if (files.kind == Kind::PeriodicReport && o.answer && !o.answer->empty() && (*o.answer)[0] == '1') {
                const std::string why = FirstLine(*o.answer);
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

    std::unique_lock<std::mutex> guard(mutex_);
    if (key) {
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
            if (auto e = journal().find(*key)) {
                if (auto o = fromJournal(*e)) return *o;
            }
        } catch (const std::runtime_error& failure) {
            return Make(Status::Refused, failure.what());
        }
    }

    DirectoryLock lock(dir_, LockName(Kind::Sale));
    if (!lock.acquire(deadline)) {
        return Make(Status::TimedOut, "other sales are still being carried out; nothing was written");
    }
    try {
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
            journal().flush();
            return;
        }
        entry = {*key, fingerprint, journal_state::kDropped, 0, 0, bonBefore.encode(), {}};
        journal().record(entry);
        recorded = true;
    });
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
