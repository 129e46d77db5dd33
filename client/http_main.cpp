// veltar2000-http: the local HTTP/JSON service in front of the bridge's
// request files.
#include "http_service.h"

#include <sys/stat.h>

#include <iostream>

namespace {

// Printed by --help, and after the error for any bad option.
constexpr const char* kUsage =
    "usage: veltar2000-http [--config FILE] [--dir DIR] [--port N] [--timeout SECONDS]\n"
    "                       [--journal-days N] [--max-body BYTES] [--allow-origin ORIGIN]...\n"
    "                       [--token-file FILE] [--port-file FILE] [--printer NAME=DIR]...\n"
    "The bridge directory defaults to the one named by veltar.dir beside this\n"
    "program, as for the bridge, else /var/lib/veltar2000.\n"
    "Several printers: each --printer is one more bridge directory, served under\n"
    "/v1/printers/NAME/ (GET /v1/printers lists them); without --printer, the\n"
    "instances made by veltar2000-setup --instance are served.\n"
    "Listens on 127.0.0.1 only. The settings file takes the same names without\n"
    "dashes, one name=value a line; options after --config override it. Without\n"
    "--config, /etc/veltar2000/http.conf is read first when it exists.\n"
    "\n"
    "options:\n"
    "  --config FILE        settings, one name=value a line (# starts a comment)\n"
    "  --dir DIR            the bridge directory served\n"
    "  --port N             the port on 127.0.0.1 (default 8420; 0 takes a free one)\n"
    "  --timeout SECONDS    how long a call waits for the bridge's answer (default 60)\n"
    "  --journal-days N     how long a sale's idempotency key is kept (default 30)\n"
    "  --max-body BYTES     the largest body taken (default 65536)\n"
    "  --allow-origin ORIGIN  a web page origin that may call the service (repeatable)\n"
    "  --token-file FILE    a bearer token every call must bring (root's file)\n"
    "  --port-file FILE     where the port is written once listening\n"
    "  --help               this text\n"
    "  --version            the version\n";

// Read only when no --config option is given and the file exists.
constexpr const char* kDefaultSettings = "/etc/veltar2000/http.conf";

}  // namespace

int main(int argc, char** argv) {
    veltar::client::HttpSettings settings;
    bool configGiven = false;
    // The first pass only looks for --help, --version and --config, and steps over each option's
    // value, so a value spelled "--help" is not taken for the option.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Help and version only print: a broken settings file must not stop them.
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--version") {
            std::cout << "veltar2000-http " VELTAR_VERSION "\n";
            return 0;
        }
        // This only decides whether the default file is read; a given file is read in the second
        // pass, at its place among the options.
        configGiven = configGiven || a == "--config";
        ++i;  // every other option takes a value
    }
    struct stat st;
    // A missing default file is no error, but one that exists and cannot be read or applied stops
    // the program with status 2.
    if (!configGiven && ::stat(kDefaultSettings, &st) == 0) {
        std::string error;
        if (!veltar::client::ReadSettingsFile(settings, kDefaultSettings, error)) {
            std::cerr << "veltar2000-http: " << error << "\n";
            return 2;
        }
    }
    // Options are applied in order, so one given after --config overrides the file, and a later
    // repeat of an option is applied after an earlier one.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Every argument here must be "--name" followed by a value; --help and --version have
        // already returned in the first pass.
        if (a.rfind("--", 0) != 0 || i + 1 >= argc) {
            std::cerr << "veltar2000-http: " << a << ": expected an option with a value\n" << kUsage;
            return 2;
        }
        // The name without its dashes is the same one the settings file uses, so ApplySetting
        // serves both.
        const std::string name = a.substr(2);
        const std::string value = argv[++i];
        std::string error;
        const bool ok = name == "config" ? veltar::client::ReadSettingsFile(settings, value, error)
                                         : veltar::client::ApplySetting(settings, name, value, error);
        if (!ok) {
            std::cerr << "veltar2000-http: " << error << "\n" << kUsage;
            return 2;
        }
    }
    // The service's own result becomes the exit status.
    return veltar::client::RunHttpService(settings);
}
