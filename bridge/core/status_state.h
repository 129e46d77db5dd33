// What the bridge knows of the printer and of its own work, for the live
// status file STARE.TXT and the tray icon. The command layer notes every
// reply here; the exchange layer notes the requests, the day's first receipt
// and the schedule, and writes the file (bridge/exchange/live_status.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "datetime.h"
#include "metrics_state.h"

namespace veltar {

class ServiceManager;  // service_notify.h

struct StatusState {
    // The program's version, and the tray tip's first line (empty: no tray
    // icon), as the main window set them when it loaded.
    std::string version;
    std::string trayTitle;

    // The last exchange with the printer, whatever its outcome: the moment
    // STARE.TXT is stamped with.
    std::optional<DateTime> lastLook;
    // Since when the printer has not answered; nothing while it answers.
    std::optional<DateTime> silentSince;
    // S0..S7 of the last accepted reply; nothing before the first one.
    std::optional<std::array<uint8_t, 8>> bytes;

    // The last text written to ERR.TXT and when; `errorSerial` counts them,
    // so a stop of trading can tell whether its reason came after it was on.
    std::string lastError;
    std::optional<DateTime> lastErrorAt;
    uint64_t errorSerial = 0;

    // Trading as last published, and the error serial when it was last on.
    bool tradingSeenOn = false;
    uint64_t errorSerialWhenOn = 0;
    // A reason of our own for a stop that writes nothing to ERR.TXT (the
    // service menu); cleared when trading comes back.
    std::string ownStopReason;
    uint64_t ownStopSerial = 0;  // errorSerial when it was given

    // The request refused last (its name as on disk), why, and when; empty
    // once it is gone or taken again.
    std::string refusedRequest;
    std::string refusedReason;
    std::optional<DateTime> refusedAt;

    // The request file under way and its stage; empty between requests.
    std::string request;
    std::string stage;

    // The day's first fiscal receipt, as the durable record and the day
    // counters say. `dayKnown` false: the bridge cannot know (unknown);
    // true with no time: no receipt yet since the last day-end report.
    bool dayKnown = false;
    std::optional<DateTime> firstReceipt;
    int32_t dayZNumber = -1;  // the day-end report number the record is for; -1 unknown
    // The date of the last scheduled day-end report, "yyyy-mm-dd".
    std::string scheduledDone;
    bool dayRecordLoaded = false;
    // The day counters as last read (-1: not read in this run).
    int32_t lastDayCount = -1;
    int32_t lastDayCountZ = -1;
    bool dayCountersReadAtStart = false;
    // Warnings already given for the block at `warnedBlock` (60, then 15 minutes).
    std::optional<DateTime> warnedBlock;
    int warningsGiven = 0;

    // The scheduled report: the last moment the schedule was looked at, and
    // the day ("yyyy-mm-dd") whose report came due and waits (for a sale to
    // end, or for the printer); empty when none waits.
    std::optional<DateTime> scheduleLookedAt;
    std::string scheduledPendingFor;

    // The content last written to STARE.TXT, and the tray's last state and
    // tip, so nothing is written or shown again unchanged.
    std::string written;
    int trayState = -1;
    std::string trayTip;

    // The counters and timings of the Prometheus metrics.
    MetricsCounters metrics;
    // systemd, when the program runs under it as a notify service (owned by
    // the program); nothing otherwise. The start checks' first decision
    // makes the bridge ready.
    ServiceManager* serviceManager = nullptr;
    bool startDecided = false;
};

}  // namespace veltar
