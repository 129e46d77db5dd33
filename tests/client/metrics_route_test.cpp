// GET /metrics of veltar2000-http: the bridge's file read safely from a
// directory that the bridge's whole group can write.
#include "metrics_route.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

namespace veltar::client {
namespace {

namespace fs = std::filesystem;

class MetricsRouteTest : public ::testing::Test {
public:
    void SetUp() override {
        // The directory name carries the process id, so test processes running at the same time
        // each get their own directory. The first remove_all clears whatever an earlier run with
        // the same id left behind.
        dir = fs::temp_directory_path() / ("veltar-metrics-route-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directory(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The temporary stream creates or truncates the file and closes at the end of the statement,
    // so the file is complete before the next step reads it.
    void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    fs::path file() const { return dir / kMetricsFile; }
    fs::path dir;
};

TEST_F(MetricsRouteTest, OnlyTheBridgesOwnOrdinaryFileWithinItsBound) {
    const std::string text = "# TYPE veltar2000_trading_on gauge\nveltar2000_trading_on 1\n";
    // Each case pairs an arrange step, which builds one kind of entry at the metrics file's name,
    // with whether ReadMetricsFile must return text for it.
    const struct {
        const char* what;
        std::function<void(MetricsRouteTest&)> arrange;
        bool served;
    } cases[] = {
        {"absent", [](MetricsRouteTest&) {}, false},
        {"the bridge's file", [&](MetricsRouteTest& t) { t.Write(t.file(), text); }, true},
        {"a link to a file elsewhere",
         [&](MetricsRouteTest& t) {
             t.Write(t.dir / "elsewhere", text);
             // The link points at a regular file inside the same directory and is still refused,
             // so the read must not follow any link found at the file's name.
             fs::create_symlink(t.dir / "elsewhere", t.file());
         },
         false},
        // A FIFO with no writer would block a plain open for ever.
        {"a FIFO", [](MetricsRouteTest& t) { ::mkfifo(t.file().c_str(), 0666); }, false},
        {"a directory", [](MetricsRouteTest& t) { fs::create_directory(t.file()); }, false},
        {"larger than the bound",
         [](MetricsRouteTest& t) { t.Write(t.file(), std::string(kMetricsMaxBytes + 1, 'x')); },
         false},
        {"exactly the bound",
         [](MetricsRouteTest& t) { t.Write(t.file(), std::string(kMetricsMaxBytes, 'x')); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilding the directory before each case means nothing one arrange step created can
        // reach the next case.
        fs::remove_all(dir);
        fs::create_directory(dir);
        c.arrange(*this);
        const auto started = std::chrono::steady_clock::now();
        const std::optional<std::string> read = ReadMetricsFile(dir.string());
        // This one-second limit is what detects a read that blocks, as an open of the FIFO with no
        // writer would.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        // The case at exactly the bound is served and the case one byte over is refused, so the
        // size limit is inclusive.
        EXPECT_EQ(c.served, read.has_value());
        // Only this case has known text to compare against; the two size cases are filled with
        // 'x'.
        if (read && std::string(c.what) == "the bridge's file") {
            EXPECT_EQ(text, *read);
        }
    }
}

TEST_F(MetricsRouteTest, TheRouteAnswersTheTextOr503) {
    httplib::Server server;
    RegisterMetricsRoute(server, dir.string());
    // Binding on loopback before listening gives the client a fixed port, with no race against the
    // server thread starting up.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    httplib::Client client("127.0.0.1", port);

    auto absent = client.Get("/metrics");
    ASSERT_TRUE(absent);
    // With the file absent the route answers 503 instead of an empty 200.
    EXPECT_EQ(503, absent->status) << "no file: the scrape fails, up is 0";

    Write(file(), "veltar2000_trading_on 1\n");
    auto present = client.Get("/metrics");
    ASSERT_TRUE(present);
    EXPECT_EQ(200, present->status);
    EXPECT_EQ("veltar2000_trading_on 1\n", present->body);
    // The Content-Type is compared in full, including its parameters, so any change to it fails
    // the test.
    EXPECT_EQ("text/plain; version=0.0.4; charset=utf-8", present->get_header_value("Content-Type"));

    // stop must come before join. listen_after_bind returns only once the server is stopped, so
    // joining first would hang.
    server.stop();
    serving.join();
}

}  // namespace
}  // namespace veltar::client
