// How an event handler ends when something unexpected fails: one runner for
// the windows' handlers and the service screens' alike. Above a handler there
// is only the window system, which can do nothing with a failure, so a
// failure of the failure route itself (the log out of reach, which the log
// writer has already reported in its own box) ends here.
#pragma once

#include <exception>
#include <string>

#include "core/context.h"
#include "core/failure.h"

namespace veltar::handlers {

// What a handler logs when it fails unexpectedly.
enum class FailureLog {
    None,                // the box with the failure's description only, nothing logged
    CodeAlone,           // the location code alone, with the failure's number
    CodeAndDescription,  // the location code followed at once by the description
};

// Where a handler's unexpected failure goes: its location code, what is
// logged, and whether a logged failure also shows its box (the program's
// title, OK).
struct FailureRoute {
    std::string code;
    FailureLog log = FailureLog::CodeAlone;
    bool showBox = true;
};

// The end of a handler that met an unexpected failure. Never throws.
void EndHandler(Context& ctx, const FailureRoute& route, const RuntimeError& failure);

// Runs a handler's body; an unexpected failure ends it through `route`.
// True when the body ran to its end.
template <typename Body>
bool RunHandler(Context& ctx, const FailureRoute& route, Body&& body) {
    try {
        body();
        return true;
    } catch (const RuntimeError& failure) {
        EndHandler(ctx, route, failure);
    } catch (const std::exception& failure) {
        EndHandler(ctx, route, RuntimeError(0, failure.what()));
    }
    return false;
}

// Runs a step whose failures are ignored.
template <typename Body>
void IgnoreFailures(Body&& body) {
    try {
        body();
    } catch (const std::exception&) {
    }
}

}  // namespace veltar::handlers
