#include "http_service.h"

#include "bridge_directory.h"
#include "client.h"
#include "http_printers.h"
#include "http_guard.h"
#include "json_requests.h"
#include "technician_endpoints.h"
#include "metrics_route.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

namespace veltar::client {
namespace {

using nlohmann::json;

// Enough workers for every sale waiting its turn and a status page beside
// them; the waits are on the directory, not on the processor.
constexpr std::size_t kWorkers = 32;

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void Reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // Whatever a caller sent and is echoed back (an origin, a field's text),
    // bytes that are not UTF-8 are replaced, never a failure of the answer.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json; charset=utf-8");
}

void Reject(httplib::Response& res, int status, const std::string& field, const std::string& message) {
    Reply(res, status, {{"status", "invalid"}, {"field", field}, {"message", message},
                        {"errors", json::array({{{"field", field}, {"message", message}}})}});
}

int HttpStatus(const Outcome& o) {
    switch (o.status) {
        case Status::Done: return 200;
        case Status::Refused: return 502;
        case Status::Invalid: return 422;
        case Status::TimedOut: return 504;
        case Status::Busy: return 429;
        case Status::TradingOff: return 503;
        case Status::InProgress: return 409;
        case Status::Conflict: return 422;
    }
    return 500;
}

// Compares without stopping at the first difference, so the time taken
// tells nothing about the token.
bool SameSecret(const std::string& a, const std::string& b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i % (b.size() ? b.size() : 1)]);
    return diff == 0;
}

ClientOptions Options(const HttpSettings& settings) {
    ClientOptions options;
    options.journalDays = settings.journalDays;
    options.journalDirectory = settings.journalDir;
    return options;
}

GuardLimits GuardLimitsFor() {
    // The pool of the guarded server (http_guard.h) holds far more: every
    // connection gets a worker at once, up to its bound of connections.
    GuardLimits limits;
    limits.connections = std::max<std::size_t>(limits.connections, kWorkers);
    return limits;
}

class Service {
public:
    Service(const HttpSettings& settings, std::string token)
        : settings_(settings),
          limits_(GuardLimitsFor()),
          token_(std::move(token)),
          client_(settings.dir, Options(settings)) {}

    void install(httplib::Server& server) {
        server.set_payload_max_length(settings_.maxBody);
        // A till keeps one connection open for its whole shift.
        server.set_keep_alive_max_count(1000);
        // Small answers on a kept connection would otherwise wait for the
        // peer's delayed acknowledgement.
        server.set_tcp_nodelay(true);
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            return guard(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                   : httplib::Server::HandlerResponse::Handled;
        });
        server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            const std::string origin = req.get_header_value("Origin");
            if (!origin.empty() && originAllowed(origin)) {
                res.set_header("Access-Control-Allow-Origin", origin);
                res.set_header("Vary", "Origin");
            }
            res.set_header("Cache-Control", "no-store");
            res.set_header("X-Content-Type-Options", "nosniff");
        });
        server.Options(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            res.status = 204;
            // Chrome asks before a public page may reach a local address;
            // an origin the shop allowed is told yes.
            const std::string origin = req.get_header_value("Origin");
            if (!origin.empty() && originAllowed(origin) &&
                req.get_header_value("Access-Control-Request-Private-Network") == "true") {
                res.set_header("Access-Control-Allow-Private-Network", "true");
            }
            res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
            res.set_header("Access-Control-Allow-Headers", "Content-Type, Authorization, Idempotency-Key");
            res.set_header("Access-Control-Max-Age", "600");
        });
        server.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kTechnicianPage, "text/html; charset=utf-8");
            res.set_header("Content-Security-Policy",
                           "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                           "connect-src 'self'; frame-ancestors 'none'");
        });
        installRoutes(server, "/v1");
        RegisterMetricsRoute(server, client_.directory().path());
        server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return;
            const std::string message = res.status == 413 ? "the body is larger than the service takes"
                                        : res.status == 400 ? "the request is malformed, too large or too slow"
                                        : res.status == 404 ? "no such endpoint"
                                                            : "request not served";
            Reply(res, res.status, {{"status", "invalid"}, {"message", message}});
        });
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::cerr << "veltar2000-http: " << req.method << " " << req.path << " " << res.status << "\n";
        });
    }

    // The routes of this Service's printer, under `base`: "/v1" for the
    // default printer, "/v1/printers/NAME" for each printer by name (one
    // Service per printer, so each has its own directory and journal). A
    // route added here is served for every printer at once.
    void installRoutes(httplib::Server& server, const std::string& base) {
        server.Get(base + "/status", [this](const httplib::Request&, httplib::Response& res) {
            Reply(res, 200, StatusJson(client_.directory()));
        });
        InstallTechnicianEndpoints(server, base, client_.directory().path());
        const std::pair<const char*, Kind> routes[] = {
            {"/sale", Kind::Sale},         {"/report/x", Kind::ReportX}, {"/report/z", Kind::ReportZ},
            {"/cash", Kind::Cash},         {"/display", Kind::Display},  {"/drawer", Kind::Drawer},
            {"/nonfiscal", Kind::NonFiscal}, {"/function", Kind::Function},
            {"/report/periodic", Kind::PeriodicReport}};
        for (const auto& [path, kind] : routes) {
            // The body is read only when the request announces one: a POST
            // with neither Content-Length nor chunks (curl -X POST) has none,
            // and waiting for the connection to close would time it out.
            server.Post(base + path, [this, kind = kind](const httplib::Request& req, httplib::Response& res,
                                                  const httplib::ContentReader& reader) {
                std::string body;
                const bool announced = req.has_header("Content-Length") ||
                                       req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
                bool tooLarge = false;
                try {
                    tooLarge = req.has_header("Content-Length") &&
                               std::stoull(req.get_header_value("Content-Length")) > settings_.maxBody;
                } catch (const std::exception&) {
                    tooLarge = true;
                }
                if (announced && !tooLarge) {
                    reader([&](const char* data, size_t length) {
                        if (body.size() + length > settings_.maxBody) {
                            tooLarge = true;
                            return false;
                        }
                        body.append(data, length);
                        return true;
                    });
                }
                if (tooLarge) {
                    Reply(res, 413, {{"status", "invalid"}, {"message", "the body is larger than the service takes"}});
                    return;
                }
                post(kind, req, body, res);
            });
        }
    }

    void setPort(int port) { port_ = port; }

private:
    bool originAllowed(const std::string& origin) const {
        const std::string port = std::to_string(port_);
        return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port ||
               settings_.allowOrigins.count(origin) > 0;
    }

    // Everything a request must pass before any route sees it.
    bool guard(const httplib::Request& req, httplib::Response& res) {
        // Too many headers, bytes that are not UTF-8, a compressed body: a
        // 4xx that names it, before anything else looks at the request.
        if (const std::optional<HeadProblem> problem = CheckRequestHead(req, limits_)) {
            res.set_header("Connection", "close");
            Reject(res, problem->status, problem->field, problem->message);
            return false;
        }
        // A page of another site can reach 127.0.0.1 under a name of its own
        // (DNS rebinding); only our own names are served.
        const std::string host = req.get_header_value("Host");
        const std::string port = std::to_string(port_);
        if (host != "127.0.0.1:" + port && host != "localhost:" + port && host != "127.0.0.1" && host != "localhost") {
            Reject(res, 403, "Host", "this service answers only to 127.0.0.1 and localhost");
            return false;
        }
        const std::string origin = req.get_header_value("Origin");
        if (!origin.empty() && !originAllowed(origin)) {
            Reject(res, 403, "Origin", "the origin " + origin + " is not allowed");
            return false;
        }
        if (req.method == "OPTIONS" || req.path == "/") return true;
        if (!token_.empty()) {
            const std::string auth = req.get_header_value("Authorization");
            if (auth.rfind("Bearer ", 0) != 0 || !SameSecret(Trim(auth.substr(7)), token_)) {
                res.set_header("WWW-Authenticate", "Bearer");
                Reject(res, 401, "Authorization", "a valid bearer token is needed");
                return false;
            }
        }
        return true;
    }

    void post(Kind kind, const httplib::Request& req, const std::string& requestBody, httplib::Response& res) {
        for (const char* header : {"Content-Type", "Idempotency-Key", "Authorization"}) {
            // Two values would leave it open which one counts.
            const std::size_t given = req.get_header_value_count(header) + (HeaderGivenEmpty(header) ? 1 : 0);
            if (given > 1) {
                Reject(res, 400, header, std::string("given more than once"));
                return;
            }
        }
        if (!ValidUtf8(requestBody)) {
            Reject(res, 400, "body", "the body is not valid UTF-8");
            return;
        }
        const std::string type = req.get_header_value("Content-Type");
        if (!requestBody.empty() && type.rfind("application/json", 0) != 0) {
            Reject(res, 415, "Content-Type", "the body must be application/json");
            return;
        }
        std::optional<std::string> key;
        // An empty key is a mistake of the caller's, not a sale without a key:
        // printed without one, a retry would print it again.
        if (req.has_header("Idempotency-Key") || HeaderGivenEmpty("Idempotency-Key")) {
            if (kind != Kind::Sale) {
                Reject(res, 400, "Idempotency-Key", "only /v1/sale takes an Idempotency-Key");
                return;
            }
            key = req.get_header_value("Idempotency-Key");
            if (!Journal::ValidKey(*key)) {
                Reject(res, 400, "Idempotency-Key", "1 to 128 visible ASCII characters");
                return;
            }
        }
        ParsedRequest parsed = ParseJsonRequest(kind, requestBody, client_.units());
        if (!parsed.files) {
            Outcome o;
            o.status = Status::Invalid;
            o.errors = parsed.errors;
            json body = OutcomeJson(kind, o);
            Reply(res, parsed.malformed ? 400 : 422, body);
            return;
        }
        const auto timeout = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(settings_.timeoutSeconds));
        const Outcome o = kind == Kind::Sale ? client_.sale(*parsed.files, key, timeout)
                                             : client_.submit(*parsed.files, timeout);
        json body = OutcomeJson(kind, o);
        if (key) body["idempotency_key"] = *key;
        Reply(res, HttpStatus(o), body);
    }

    const HttpSettings& settings_;
    GuardLimits limits_;
    std::string token_;
    Client client_;
    int port_ = 0;
};

}  // namespace

bool ApplySetting(HttpSettings& s, const std::string& name, const std::string& value, std::string& error) {
    const auto number = [&](long long low, long long high, long long& out) {
        try {
            std::size_t used = 0;
            out = std::stoll(value, &used);
            if (used == value.size() && out >= low && out <= high) return true;
        } catch (const std::exception&) {
        }
        error = name + ": '" + value + "' is not a number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    };
    long long n = 0;
    if (name == "dir") {
        s.dir = value;
    } else if (name == "port") {
        if (!number(0, 65535, n)) return false;
        s.port = static_cast<int>(n);
    } else if (name == "timeout") {
        if (!number(1, 3600, n)) return false;
        s.timeoutSeconds = static_cast<double>(n);
    } else if (name == "journal-days") {
        if (!number(1, 3650, n)) return false;
        s.journalDays = static_cast<int>(n);
    } else if (name == "max-body") {
        if (!number(1024, 16 * 1024 * 1024, n)) return false;
        s.maxBody = static_cast<std::size_t>(n);
    } else if (name == "allow-origin") {
        if (value.rfind("http://", 0) != 0 && value.rfind("https://", 0) != 0) {
            error = "allow-origin: '" + value + "' is not an origin (scheme://host[:port])";
            return false;
        }
        s.allowOrigins.insert(value);
    } else if (name == "token-file") {
        s.tokenFile = value;
    } else if (name == "port-file") {
        s.portFile = value;
    } else if (name == "printer") {
        NamedPrinter printer;
        if (!ParsePrinterSetting(value, printer, error)) return false;
        s.printers.push_back(printer);
    } else if (name == "journal-dir") {
        s.journalDir = value;
    } else {
        error = "unknown setting " + name;
        return false;
    }
    return true;
}

bool ReadSettingsFile(HttpSettings& settings, const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            error = path + ":" + std::to_string(number) + ": expected name=value";
            return false;
        }
        if (!ApplySetting(settings, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), error)) {
            error = path + ":" + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}

bool ReadToken(const std::string& path, std::string& token, std::string& error) {
    // The descriptor is what is checked and read: a link is not followed, a
    // FIFO does not hold the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ELOOP ? "the token file " + path + " is a symbolic link; refused"
                               : "cannot find the token file " + path;
        return false;
    }
    struct stat st;
    const bool checked = ::fstat(fd, &st) == 0;
    if (!checked || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "the token file " + path + " is not an ordinary file";
        return false;
    }
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        error = "the token file " + path + " must belong to root and be writable by root alone";
        return false;
    }
    if ((st.st_mode & S_IROTH) != 0) {
        ::close(fd);
        error = "the token file " + path + " must not be readable by others (chmod o-r)";
        return false;
    }
    char buffer[4096];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    const std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    token = Trim(text.substr(0, text.find('\n')));
    if (token.size() < 16) {
        error = "the token in " + path + " is shorter than 16 characters";
        return false;
    }
    return true;
}

// The journal directory of another printer, STATE/printers/NAME, under the
// service's own state directory (no member of the bridge's group can write
// there): made 0700 when missing; a link in its place is refused.
static bool MakePrivateDirectories(const std::string& path, std::string& error) {
    const std::string parent = path.substr(0, path.rfind('/'));
    for (const std::string& dir : {parent, path}) {
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the journal directory " + dir + ": " + std::strerror(errno);
            return false;
        }
        struct stat st;
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            error = "the journal directory " + dir + " is not a directory";
            return false;
        }
    }
    return true;
}

int RunHttpService(const HttpSettings& given) {
    HttpSettings settings = given;
    std::string token;
    std::string error;
    if (settings.dir.empty()) {
        const std::optional<std::string> dir = DefaultBridgeDirectory(error);
        if (!dir) {
            std::cerr << "veltar2000-http: " << error << "\n";
            return 1;
        }
        settings.dir = *dir;
    }
    if (const std::string refusal = safe_file::RootRefusal("veltar2000-http", settings.dir, "veltar2000");
        !refusal.empty()) {
        std::cerr << refusal << "\n";
        return 1;
    }
    if (settings.journalDir.empty()) {
        // Under systemd the service's own state directory, which no member
        // of the bridge's group can write.
        if (const char* state = std::getenv("STATE_DIRECTORY"); state != nullptr && *state == '/') {
            settings.journalDir = std::string(state).substr(0, std::string(state).find(':'));
        }
    }
    if (!settings.tokenFile.empty() && !ReadToken(settings.tokenFile, token, error)) {
        std::cerr << "veltar2000-http: " << error << "\n";
        return 1;
    }
    struct stat st;
    if (::stat(settings.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::cerr << "veltar2000-http: " << settings.dir << " is not a directory\n";
        return 1;
    }
    // The signals are taken by one thread, so the server stops cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    GuardedServer server(GuardLimitsFor());
    Service service(settings, token);
    service.install(server);
    // Several printers: one Service each, on its own directory.
    const std::vector<NamedPrinter> printers = ServedPrinters(settings.dir, settings.printers);
    std::vector<HttpSettings> printerSettings(printers.size(), settings);
    std::vector<std::unique_ptr<Service>> printerServices;
    service.installRoutes(server, std::string("/v1/printers/") + kDefaultPrinterName);
    for (std::size_t i = 1; i < printers.size(); ++i) {
        printerSettings[i].dir = printers[i].dir;
        // A key is unique per printer: each printer's journal in a
        // directory of its own under the service's state directory.
        if (!settings.journalDir.empty()) {
            printerSettings[i].journalDir = settings.journalDir + "/printers/" + printers[i].name;
            if (!MakePrivateDirectories(printerSettings[i].journalDir, error)) {
                std::cerr << "veltar2000-http: " << error << "\n";
                return 1;
            }
        }
        printerServices.push_back(std::make_unique<Service>(printerSettings[i], token));
        printerServices.back()->installRoutes(server, "/v1/printers/" + printers[i].name);
    }
    InstallPrinterList(server, printers);
    const char* host = "127.0.0.1";
    int port = settings.port;
    if (port == 0) {
        port = server.bind_to_any_port(host);
    } else if (!server.bind_to_port(host, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "veltar2000-http: cannot listen on " << host << ":" << settings.port << "\n";
        return 1;
    }
    server.widenListenQueue();
    service.setPort(port);
    if (!settings.portFile.empty()) {
        const std::string temporary = settings.portFile + ".tmp";
        std::ofstream(temporary) << port << "\n";
        std::rename(temporary.c_str(), settings.portFile.c_str());
    }
    std::cerr << "veltar2000-http: listening on http://" << host << ":" << port << " for " << settings.dir << "\n";
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    const bool listened = server.listen_after_bind();
    // Unblock the stopper when the server ended by itself.
    if (stopper.joinable()) {
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    }
    return listened ? 0 : 1;
}

}  // namespace veltar::client
