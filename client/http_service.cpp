#include "http_service.h"

#include "bridge_directory.h"
#include "client.h"
#include "json_requests.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <map>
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
    res.set_content(body.dump(), "application/json; charset=utf-8");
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

class Service {
public:
    Service(const HttpSettings& settings, std::string token)
        : settings_(settings), token_(std::move(token)), client_(settings.dir, {settings.journalDays}) {}

    void install(httplib::Server& server) {
        server.set_payload_max_length(settings_.maxBody);
        // A till keeps one connection open for its whole shift.
        server.set_keep_alive_max_count(1000);
        // Small answers on a kept connection would otherwise wait for the
        // peer's delayed acknowledgement.
        server.set_tcp_nodelay(true);
        server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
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
        server.Options(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
            res.status = 204;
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
        server.Get("/v1/status", [this](const httplib::Request&, httplib::Response& res) {
            Reply(res, 200, StatusJson(client_.directory()));
        });
        const std::pair<const char*, Kind> routes[] = {
            {"/v1/sale", Kind::Sale},         {"/v1/report/x", Kind::ReportX}, {"/v1/report/z", Kind::ReportZ},
            {"/v1/cash", Kind::Cash},         {"/v1/display", Kind::Display},  {"/v1/drawer", Kind::Drawer},
            {"/v1/nonfiscal", Kind::NonFiscal}, {"/v1/function", Kind::Function}};
        for (const auto& [path, kind] : routes) {
            // The body is read only when the request announces one: a POST
            // with neither Content-Length nor chunks (curl -X POST) has none,
            // and waiting for the connection to close would time it out.
            server.Post(path, [this, kind = kind](const httplib::Request& req, httplib::Response& res,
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
        server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return;
            const std::string message = res.status == 413 ? "the body is larger than the service takes"
                                        : res.status == 404 ? "no such endpoint"
                                                            : "request not served";
            Reply(res, res.status, {{"status", "invalid"}, {"message", message}});
        });
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::cerr << "veltar2000-http: " << req.method << " " << req.path << " " << res.status << "\n";
        });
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
            if (req.get_header_value_count(header) > 1) {
                Reject(res, 400, header, std::string("given more than once"));
                return;
            }
        }
        const std::string type = req.get_header_value("Content-Type");
        if (!requestBody.empty() && type.rfind("application/json", 0) != 0) {
            Reject(res, 415, "Content-Type", "the body must be application/json");
            return;
        }
        std::optional<std::string> key;
        if (req.has_header("Idempotency-Key")) {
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
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot find the token file " + path;
        return false;
    }
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = "the token file " + path + " must belong to root and be writable by root alone";
        return false;
    }
    std::ifstream in(path);
    std::getline(in, token);
    token = Trim(token);
    if (token.size() < 16) {
        error = "the token in " + path + " is shorter than 16 characters";
        return false;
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

    httplib::Server server;
    Service service(settings, token);
    service.install(server);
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
