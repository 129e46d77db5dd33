// The client of the bridge's request files: one request of a kind at a time,
// written whole, its own answer waited for, with a deadline. Used by the
// command-line client and the HTTP service; it never talks to the printer.
#pragma once

#include "bridge_directory.h"
#include "journal.h"
#include "requests.h"
#include "core/receipt_rules.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace veltar::client {

enum class Status {
    Done,        // the bridge carried it out (a sale: printed, `receipt` set)
    Refused,     // the bridge, or a check before it, said no (`message`)
    Invalid,     // a field is wrong (`errors`); nothing was written
    TimedOut,    // the deadline passed; `pending` says whether the request is still in the directory
    Busy,        // another request of its kind kept it waiting for its turn: nothing was written, send it again
    TradingOff,  // the bridge does not trade now (`message`: why); nothing was written
    InProgress,  // the same key is being carried out now (`state`)
    Conflict,    // the same key came with another body
};

struct Outcome {
    Status status = Status::Done;
    std::string message;  // UTF-8
    std::vector<FieldError> errors;
    std::optional<long long> receipt;
    bool replayed = false;  // answered from the journal, nothing printed
    bool pending = false;   // the request is still waiting in the directory
    std::string state;      // for InProgress
    std::optional<std::string> answer;  // the answer file's bytes, code page 1250
    // A sale's identity from BONID.TXT (or the journal, on a replay); nothing
    // when the bridge wrote none for this very request.
    std::optional<ReceiptIdentity> identity;
};

struct ClientOptions {
    int journalDays = 30;
    // Where the idempotency journal is kept; empty: the bridge directory. A
    // service whose callers are not members of the bridge's group keeps it
    // where no member can write (guard-8).
    std::string journalDirectory;
    // How long the bridge may take to write an answer after it has taken
    // the request (the cash answer comes after the request is deleted).
    std::chrono::milliseconds answerGrace{5000};
};

class Client {
public:
    explicit Client(std::string directory, ClientOptions options = {});

    const BridgeDirectory& directory() const { return dir_; }
    // Conf.ini's multiplier, and the decimals of cash as STARE.TXT gives them.
    PrinterUnits units() const;

    // Any request but a sale.
    Outcome submit(const RequestFiles& files, Clock::duration timeout);
    // A sale, with an optional idempotency key: the same key with the same
    // request answers the first receipt number and prints nothing.
    Outcome sale(const RequestFiles& files, const std::optional<std::string>& key, Clock::duration timeout);

    // Why the bridge does not trade, from STARE.TXT; nothing when it trades
    // or says nothing.
    std::optional<std::string> tradingOff() const;

private:
    // Waits for the lock of a request kind; answers at once when trading
    // goes off meanwhile.
    std::optional<Outcome> acquireTurn(DirectoryLock& lock, Kind kind, Clock::time_point deadline);
    Outcome dropAndWait(const RequestFiles& files, Clock::time_point deadline,
                        const std::function<void(const FileIdentity&)>& beforeDrop);
    std::optional<Outcome> settleUnfinished(Clock::time_point deadline);
    Journal& journal();

    BridgeDirectory dir_;
    ClientOptions options_;
    BridgeDirectory journalDir_;
    std::mutex mutex_;  // guards inFlight_
    std::mutex journalMutex_;
    std::unique_ptr<Journal> journal_;
    struct InFlight {
        std::string fingerprint;
        std::string state;
    };
    std::map<std::string, InFlight> inFlight_;
};

// The receipt number of a BON.TXT text (" 17\t\r\n").
std::optional<long long> ReceiptNumber(const std::string& bonText);
// BONID.TXT when it answers the sale printed from the VANZARI.TXT bytes of
// fingerprint `request` (Fnv1aHex; empty: any) as receipt `receipt`.
std::optional<ReceiptIdentity> IdentityOf(const BridgeDirectory& dir, const std::string& request,
                                          long long receipt);

}  // namespace veltar::client
