// The periodic fiscal memory report asked for by a request file, so that a
// sales application or a client on a till without a screen gets it through
// the bridge, the one process on the printer's port.
//
// RAPPER.TXT, first line: the start date, TAB, the end date, TAB, and "D"
// for a detailed report or "S" (or nothing) for a summary one; dates as
// dd.mm.yyyy, years 2000 to 2029 (the printer keeps two digits of a year and
// reads 30 to 99 as 1930 to 1999). The answer RSPPER.TXT is one line: "0" when
// the printer took the report, else "1", TAB and the reason (also in
// ERR.TXT). The request is deleted in both cases: a report is not repeated
// by itself.
#pragma once

#include <optional>
#include <string>

#include "core/context.h"
#include "core/datetime.h"

namespace veltar {

inline constexpr const char* kPeriodicReportRequest = "RAPPER.TXT";
inline constexpr const char* kPeriodicReportAnswer = "RSPPER.TXT";

struct PeriodicReportRequest {
    DateTime from;
    DateTime to;
    bool detailed = false;
};

// The request's first line; nothing, with the reason (Romanian), when it is
// not one.
std::optional<PeriodicReportRequest> ParsePeriodicReportRequest(const std::string& line,
                                                                std::string& reason);

// The handler: RAPPER.TXT is present.
void HandlePeriodicReport(Context& ctx);

}  // namespace veltar
