// The read-only calls behind the technician's page: the end of Veltar.log
// and the day-end report archive (Rap/), listed and downloaded.
#pragma once

#include <string>

namespace httplib {
class Server;
}

namespace veltar::client {

// GET /v1/log[?lines=N], GET /v1/archive, GET /v1/archive/<name>, serving
// the bridge directory `dir` (kept by reference: it outlives the server).
void InstallTechnicianEndpoints(httplib::Server& server, const std::string& dir);

}  // namespace veltar::client
