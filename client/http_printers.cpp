/*
 * Builds the list of printers the HTTP service serves and adds the routes that cover all of them.
 * ServedPrinters puts the default printer first, then adds the given or discovered named printers,
 * dropping repeated names and writing problems to standard error. InstallPrinterList copies that
 * list into a listing handler, which reads each bridge's status afresh on every request. It also
 * copies the names into a catch-all under /v1/printers/ that answers 404 for paths no printer
 * route took.
 */
#include "http_printers.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <set>

#include "bridge_directory.h"
#include "json_requests.h"

namespace veltar::client {

using nlohmann::json;

std::vector<NamedPrinter> ServedPrinters(const std::string& defaultDir,
                                         const std::vector<NamedPrinter>& given) {
    std::vector<NamedPrinter> printers{{kDefaultPrinterName, defaultDir}};
    std::vector<std::string> problems;
    const std::vector<NamedPrinter> named = given.empty() ? InstancePrinters(problems) : given;
    // The default name is seeded here, so a named printer called that counts as a duplicate and
    // the default directory is kept.
    std::set<std::string> seen{kDefaultPrinterName};
    for (const NamedPrinter& p : named) {
        if (!seen.insert(p.name).second) {
            problems.push_back("printer " + p.name + " is named twice; the first one is served");
            continue;
        }
        printers.push_back(p);
    }
    for (const std::string& problem : problems) std::cerr << "veltar2000-http: " << problem << "\n";
    return printers;
}

void InstallPrinterList(httplib::Server& server, const std::vector<NamedPrinter>& printers) {
    server.Get("/v1/printers", [printers](const httplib::Request&, httplib::Response& res) {
        json list = json::array();
        for (const NamedPrinter& p : printers) {
            // Looked at afresh on every call, as /status is: a printer's
            // trouble shows here as soon as its bridge says so.
            json entry = StatusJson(BridgeDirectory(p.dir));
            entry["name"] = p.name;
            entry["default"] = p.name == kDefaultPrinterName;
            list.push_back(entry);
        }
        res.status = 200;
        res.set_content(json{{"printers", list}}.dump(), "application/json; charset=utf-8");
    });
    std::set<std::string> names;
    for (const NamedPrinter& p : printers) names.insert(p.name);
    const auto unknown = [names](const httplib::Request& req, httplib::Response& res) {
        // This is the first path segment. For /v1/printers/shop/sale it is "shop", so a served
        // name means only the rest of the path had no route.
        const std::string name = req.matches[1];
        const bool known = names.count(name) > 0;
        res.status = 404;
        res.set_content(json{{"status", "invalid"},
                             {"field", known ? "path" : "printer"},
                             {"message", known ? "no such endpoint" : "no printer named " + name}}
                            .dump(),
                        "application/json; charset=utf-8");
    };
    // The optional (/.*)? also catches a bare /v1/printers/NAME with nothing after it.
    server.Get(R"(/v1/printers/([^/]*)(/.*)?)", unknown);
    server.Post(R"(/v1/printers/([^/]*)(/.*)?)", unknown);
}

}  // namespace veltar::client
