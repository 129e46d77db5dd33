// veltar2000-service: the technician's service operations on a till without
// a screen. Each operation drives the same presenter its service screen
// drives (bridge/service), with the screen's own checks and Romanian
// messages; what a screen asks with a box is answered Yes/OK only when the
// technician gave --yes. Who may run it, the one process on the port and
// the log line of every operation are the program's (service_tool_main.cpp).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/context.h"

namespace veltar {

// The group whose members may use the tool besides root.
inline constexpr const char* kTechnicianGroup = "veltar-tech";

struct ServiceOperation {
    std::string name;               // "vat", "vat-write", "clock", ...
    std::vector<std::string> args;  // its words after the name
    bool yes = false;               // --yes: the screens' questions answered Yes
    bool detailed = false;          // --detailed: the periodic report in detail
};

// The operations, one per line, for --help.
const char* ServiceOperationsHelp();

// Checks the operation's words; an empty text when it can run, else why not.
std::string CheckServiceOperation(const ServiceOperation& op);

// Carries the operation out on the open port; writes its result to `out`
// (boxes go there too, through the window services). Returns the exit
// status: 0 done, 1 the printer or a screen check refused.
int RunServiceOperation(Context& ctx, const ServiceOperation& op, std::ostream& out);

}  // namespace veltar
