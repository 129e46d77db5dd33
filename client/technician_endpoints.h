// The read-only calls behind the technician's page: the end of Veltar.log
// and the day-end report archive (Rap/), listed and downloaded.
#pragma once

#include <string>

namespace httplib {
class Server;
}

namespace veltar::client {

// GET <base>/log[?lines=N], GET <base>/archive, GET <base>/archive/<name>
// (base: /v1, or /v1/printers/NAME), serving the bridge directory `dir`
// (kept by reference: it outlives the server).
void InstallTechnicianEndpoints(httplib::Server& server, const std::string& base, const std::string& dir);

}  // namespace veltar::client
