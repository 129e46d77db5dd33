// SHA-256, for the fingerprint of a request body in the idempotency journal.
#pragma once

#include <string>

namespace veltar::client {

// The digest of `data` as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& data);

}  // namespace veltar::client
