// The HTTP service's side of several printers: the listing /v1/printers and
// the answer for a printer it does not know. Each printer's own routes are
// the service's usual ones under /v1/printers/NAME (http_service.cpp,
// Service::installRoutes); the default printer keeps today's paths under
// /v1 and is also /v1/printers/default.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

#include "printers.h"

namespace veltar::client {

// The printers the service serves: the default first, then the named ones.
// `given`: the printer= settings; when there are none, the instances made
// beside the program. Problems (an instance without a usable directory, a
// name twice) are written to standard error and the printer left out.
std::vector<NamedPrinter> ServedPrinters(const std::string& defaultDir,
                                         const std::vector<NamedPrinter>& given);

// GET /v1/printers: each printer with its trading state, waiting requests
// and last error (the same fields as its /status); and a JSON 404 for
// /v1/printers/NAME/... of a printer not served. Install after the
// printers' own routes: httplib takes the first route that matches.
void InstallPrinterList(httplib::Server& server, const std::vector<NamedPrinter>& printers);

}  // namespace veltar::client
