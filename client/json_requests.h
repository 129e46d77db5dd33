// The JSON form of every request, shared by the command-line client and the
// HTTP service. The reading is strict: an unknown field, a wrong type or a
// missing field is named, so a caller's mistake is never read as a default.
#pragma once

#include "requests.h"

#include <string>
#include <vector>

namespace veltar::client {

struct ParsedRequest {
    std::optional<RequestFiles> files;
    std::vector<FieldError> errors;
    // True when the body itself is wrong (not JSON, a wrong type, an unknown
    // or missing field); false when the fields are there but their values
    // are refused.
    bool malformed = false;
};

// `body` empty counts as {} for the requests without fields.
ParsedRequest ParseJsonRequest(Kind kind, const std::string& body, PrinterUnits units);

}  // namespace veltar::client

#include <nlohmann/json_fwd.hpp>

namespace veltar::client {

struct Outcome;

// The outcome as JSON: "status" (done, refused, invalid, timed-out,
// trading-off, in-progress, conflict), "message", "errors", and what the
// answer file says for the kind: "receipt", the day-end figures, the drawer
// sum, the function's status bytes and reply.
nlohmann::json OutcomeJson(Kind kind, const Outcome& outcome);
const char* StatusName(int status);

// The bridge's status for a caller: STARE.TXT's keys when present, the
// latest ERR.TXT line with its time, and the requests waiting.
nlohmann::json StatusJson(const class BridgeDirectory& dir);

}  // namespace veltar::client
