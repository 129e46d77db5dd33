// veltar2000-http: the client library behind a small HTTP/JSON service on
// the loopback interface, for sales applications that run in a browser.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "printers.h"

namespace veltar::client {

struct HttpSettings {
    std::string dir;  // empty: DefaultBridgeDirectory()
    int port = 8420;  // 0: any free port
    double timeoutSeconds = 60;
    int journalDays = 30;
    std::size_t maxBody = 64 * 1024;
    std::set<std::string> allowOrigins;  // besides the service's own page
    std::string tokenFile;               // empty: no token asked
    std::string portFile;                // the port, written once listening
    // More printers, each a bridge directory of its own, served under
    // /v1/printers/NAME; empty: the instances made beside the program.
    std::vector<NamedPrinter> printers;
    // Where the idempotency journal lives; empty: systemd's STATE_DIRECTORY
    // when the unit gives one, else the bridge directory (guard-8).
    std::string journalDir;
};

// Reads `name=value` lines (# starts a comment) into the settings; the
// names are the long options without their dashes. False with `error` set
// on an unknown name or a bad value.
bool ApplySetting(HttpSettings& settings, const std::string& name, const std::string& value, std::string& error);
bool ReadSettingsFile(HttpSettings& settings, const std::string& path, std::string& error);

// The token from its file. The file must belong to root and be writable by
// no one else, or anyone who can write it could grant themselves access; it
// is opened without following a link and refused when others may read it.
bool ReadToken(const std::string& path, std::string& token, std::string& error);

// Runs until SIGTERM or SIGINT; the exit status.
int RunHttpService(const HttpSettings& settings);

// The technician's page (Romanian), served at "/".
extern const char* const kTechnicianPage;

}  // namespace veltar::client
