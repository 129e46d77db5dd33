/*
 * Registers three GET handlers on an httplib server that turn the bridge-directory readers of
 * technician_files into HTTP answers. Each handler calls one reader and answers through Reply. A
 * bad parameter goes through Invalid instead. Only the archive download answers with raw bytes
 * rather than JSON.
 */
#include "technician_endpoints.h"

#include "technician_files.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace veltar::client {
namespace {

using nlohmann::json;

// Used when the request has no `lines` parameter at all; the page itself asks for 40.
constexpr std::size_t kDefaultLogLines = 100;
constexpr std::size_t kMaxLogLines = 500;
// The page lists the newest reports; a year of daily reports fits.
constexpr std::size_t kMaxArchiveEntries = 400;

void Reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

// The field and message appear both at the top level and as the single entry of an `errors` array.
void Invalid(httplib::Response& res, int status, const std::string& field, const std::string& message) {
    Reply(res, status, {{"status", "invalid"}, {"field", field}, {"message", message},
                        {"errors", json::array({{{"field", field}, {"message", message}}})}});
}

}  // namespace

void InstallTechnicianEndpoints(httplib::Server& server, const std::string& base, const std::string& dir) {
    // `dir` is captured by reference, so the string passed to InstallTechnicianEndpoints must stay
    // alive as long as the server runs these handlers.
    server.Get(base + "/log", [&dir](const httplib::Request& req, httplib::Response& res) {
        std::size_t lines = kDefaultLogLines;
        if (req.has_param("lines")) {
            const std::string text = req.get_param_value("lines");
            // At most four digits, so std::stoul cannot overflow. Text that is not digits becomes
            // 0, and 0 then fails the range check: "abc" and "0" are both refused, as is "9999"
            // (above 500).
            const bool digits = !text.empty() && text.size() <= 4 &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            lines = digits ? std::stoul(text) : 0;
            if (lines < 1 || lines > kMaxLogLines) {
                Invalid(res, 400, "lines", "a number from 1 to " + std::to_string(kMaxLogLines));
                return;
            }
        }
        const LogTail tail = ReadLogTail(dir, lines);
        Reply(res, 200, {{"readable", tail.readable}, {"lines", tail.lines}});
    });
    // The reader already caps the count at kMaxArchiveEntries, newest first; `more` tells the page
    // that older reports were left out.
    server.Get(base + "/archive", [&dir](const httplib::Request&, httplib::Response& res) {
        const ArchiveListing listing = ListArchive(dir, kMaxArchiveEntries);
        json files = json::array();
        for (const ArchiveEntry& e : listing.files) {
            files.push_back({{"name", e.name}, {"size", e.size}, {"modified", e.modified}});
        }
        Reply(res, 200, {{"files", files}, {"more", listing.more}});
    });
    // The pattern matches exactly one path segment, so a name with a slash never reaches
    // ReadArchiveFile.
    server.Get(base + R"(/archive/([^/]+))", [&dir](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        std::string bytes;
        switch (ReadArchiveFile(dir, name, bytes)) {
            case ArchiveRead::Ok:
                // The bytes as the bridge wrote them (code page 1250), saved
                // under the archive's own name.
                res.set_content(bytes, "text/plain; charset=windows-1250");
                // The name has passed IsArchiveName inside ReadArchiveFile by now, so it holds
                // only digits and one dot.
                res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
                return;
            case ArchiveRead::TooLarge:
                Invalid(res, 422, "name", "larger than a day-end report is");
                return;
            // NotFound leaves the switch and falls through to the 404 reply below.
            case ArchiveRead::NotFound:
                break;
        }
        Reply(res, 404, {{"status", "invalid"}, {"field", "name"}, {"message", "no such day-end report in Rap/"}});
    });
}

}  // namespace veltar::client
