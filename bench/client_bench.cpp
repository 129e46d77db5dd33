// What the HTTP service adds over a caller that drops the request file
// itself, and how many status requests a second it answers.
//
// A stand-in for the bridge answers every sale at once (BON.TXT replaced,
// VANZARI.TXT removed), woken by the directory's change events, so the
// figures are the clients' own cost and not the bridge's pace or the
// printer's. 50 sales through the client library (the direct drop: write,
// rename, wait for the answer) and 50 through POST /v1/sale with an
// Idempotency-Key, against the real veltar2000-http on 127.0.0.1; then
// GET /v1/status on one keep-alive connection for 3 seconds.
//
// Usage: client_bench PATH/TO/veltar2000-http [PARENT-DIRECTORY]
// (the bridge directory is made in PARENT-DIRECTORY, /tmp by default: the
// drops and the journal wait for its disk)
#include "client.h"
#include "requests.h"

#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

namespace {

using namespace veltar::client;
using namespace std::chrono;
namespace fs = std::filesystem;

constexpr int kSales = 50;
constexpr auto kStatusSeconds = seconds(3);

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: client_bench PATH/TO/veltar2000-http [PARENT-DIRECTORY]\n";
        return 2;
    }
    std::string templ = std::string(argc == 3 ? argv[2] : "/tmp") + "/veltar-client-bench-XXXXXX";
    if (!::mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = templ;

    std::atomic<bool> stop{false};
    std::thread bridge([&] {
        BridgeDirectory d(dir);
        int number = 0;
        while (!stop) {
            if (!d.waitUntil([&] { return stop || d.present("VANZARI.TXT"); }, Clock::now() + seconds(1))) continue;
            if (stop) break;
            d.writeAtomically("BON.TXT", " " + std::to_string(++number) + "\t\r\n");
            d.remove("VANZARI.TXT");
        }
    });

    Sale sale;
    sale.lines = {{"Paine", *ParseDecimal("1"), *ParseDecimal("300"), "A", {}}};
    sale.payments = {{"C", *ParseDecimal("300")}};
    const RequestFiles files = *CheckSale(sale, {1}).files;
    const std::string body =
        R"({"lines":[{"name":"Paine","quantity":1,"price":300,"vat":"A"}],"payments":[{"mode":"C","amount":300}]})";

    std::vector<double> direct;
    {
        Client client(dir);
        for (int i = 0; i < kSales; ++i) {
            const auto t0 = steady_clock::now();
            const Outcome o = client.sale(files, std::nullopt, seconds(10));
            direct.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
            if (o.status != Status::Done) {
                std::cerr << "direct sale failed: " << o.message << "\n";
                return 1;
            }
        }
    }

    const std::string portFile = dir + "/.port";
    const pid_t service = ::fork();
    if (service == 0) {
        ::execl(argv[1], argv[1], "--dir", dir.c_str(), "--port", "0", "--port-file", portFile.c_str(), nullptr);
        _exit(127);
    }
    int port = 0;
    for (int i = 0; i < 500 && port == 0; ++i) {
        std::ifstream(portFile) >> port;
        if (port == 0) std::this_thread::sleep_for(milliseconds(10));
    }
    if (port == 0) {
        std::cerr << "veltar2000-http did not start\n";
        return 1;
    }
    httplib::Client http("127.0.0.1", port);
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);
    std::vector<double> viaHttp;
    for (int i = 0; i < kSales; ++i) {
        const httplib::Headers headers = {{"Idempotency-Key", "bench-" + std::to_string(::getpid()) + "-" + std::to_string(i)}};
        const auto t0 = steady_clock::now();
        const auto res = http.Post("/v1/sale", headers, body, "application/json");
        viaHttp.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
        if (!res || res->status != 200) {
            std::cerr << "HTTP sale failed: " << (res ? res->body : "no answer") << "\n";
            return 1;
        }
    }

    long statusCount = 0;
    const auto until = steady_clock::now() + kStatusSeconds;
    const auto s0 = steady_clock::now();
    while (steady_clock::now() < until) {
        const auto res = http.Get("/v1/status");
        if (!res || res->status != 200) {
            std::cerr << "status failed\n";
            return 1;
        }
        ++statusCount;
    }
    const double statusSeconds = duration<double>(steady_clock::now() - s0).count();

    ::kill(service, SIGTERM);
    ::waitpid(service, nullptr, 0);
    stop = true;
    bridge.join();
    fs::remove_all(dir);

    std::printf("%d sales each, an answering stand-in for the bridge\n", kSales);
    std::printf("direct drop (client library): p50 %.2f ms, p99 %.2f ms\n", Percentile(direct, .5), Percentile(direct, .99));
    std::printf("POST /v1/sale with a key:     p50 %.2f ms, p99 %.2f ms\n", Percentile(viaHttp, .5), Percentile(viaHttp, .99));
    std::printf("added by HTTP:                p50 %.2f ms, p99 %.2f ms\n",
                Percentile(viaHttp, .5) - Percentile(direct, .5), Percentile(viaHttp, .99) - Percentile(direct, .99));
    std::printf("GET /v1/status, one keep-alive connection: %.0f requests a second\n",
                static_cast<double>(statusCount) / statusSeconds);
    return 0;
}
