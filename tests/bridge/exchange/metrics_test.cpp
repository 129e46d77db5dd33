// The bridge's Prometheus metrics on the doubles: the states as STARE.TXT
// tells them, the counters at the points where the work happens, when the
// files are written, the textfile directory's safety, and the alert rules
// and dashboard naming only metrics that exist.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "command/codes.h"
#include "command/exchange.h"
#include "exchange/live_status.h"
#include "exchange/metrics.h"
#include "exchange_test.h"
#include "core/log.h"

namespace veltar {
namespace {

using testing::Accepted;
using testing::Failed;
using testing::Status;

// name{labels} -> value, for every sample line.
std::map<std::string, std::string> Samples(const std::string& text) {
    // Parses Prometheus text output into a map from series (name plus labels) to value text,
    // skipping blank lines and '#' comment lines. Splitting at the last space keeps label values
    // that contain spaces inside the key: the line veltar2000_paper_state{state="ok"} 1 gives the
    // key veltar2000_paper_state{state="ok"} and the value "1". A series that appears twice keeps
    // its last value.
    std::map<std::string, std::string> samples;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t space = line.rfind(' ');
        samples[line.substr(0, space)] = line.substr(space + 1);
    }
    return samples;
}

// Fixture for the metrics tests on the shared exchange doubles; each test reads back what
// PublishStatus wrote to the bridge's metrics file and checks single series in it.
class MetricsTest : public testing::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        // Every command not scripted otherwise is accepted, so Look only has to script the status
        // reply.
        kordal.defaultReply = Accepted();
        // A fixed clock keeps the timestamps stable; since it never moves within a case, the
        // last-look age comes out as 0.
        clock.set(DateTime{2026, 12, 14, 7, 0, 0});
        // Shows up as the version label of build_info, which each state case checks.
        ctx.status.version = "1.2.3";
    }
    // A file that was never written parses to an empty map, so count() gives 0 and at() throws.
    std::map<std::string, std::string> Written() {
        return Samples(files.exists(kMetricsFile) ? files.content(kMetricsFile) : "");
    }
    // One printer status query, as the idle look makes it.
    void Look(const testing::KordalReply& reply) {
        kordal.replyToCommand(command_code::kPrinterStatus, reply);
        std::string response;
        // Goes through the same command path as the idle look, so the reply lands in the shared
        // status that the metrics read.
        SendCommand(ctx, 0, command_code::kPrinterStatus, {}, response);
        ctx.status.metrics.writtenAt.reset();  // as if the refresh were due
        PublishStatus(ctx);
    }
};

// The cases run in order on one fixture, so the printer status carries over from one case to the
// next, and each case lists only the series it checks. The last case relies on this: after the
// 24-hours case, a printer that does not answer still shows the day-end report as overdue.
TEST_F(MetricsTest, PrinterStatesAreThoseOfStareTxt) {
    const struct {
        const char* what;
        testing::KordalReply reply;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {"all well", Accepted("", Status({})),
         {{"veltar2000_printer_answering", "1"},
          {"veltar2000_paper_state{state=\"ok\"}", "1"},
          {"veltar2000_cover_state{state=\"closed\"}", "1"},
          {"veltar2000_fiscal_memory_state{state=\"ok\"}", "1"},
          {"veltar2000_customer_display_state{state=\"ok\"}", "1"}}},
        {"paper near end", Accepted("", Status({{3, 0x08}})),
         {{"veltar2000_paper_state{state=\"near_end\"}", "1"},
          {"veltar2000_paper_state{state=\"ok\"}", "0"}}},
        {"paper out", Accepted("", Status({{3, 0x40}})),
         {{"veltar2000_paper_state{state=\"out\"}", "1"}}},
        {"cover open", Accepted("", Status({{1, 0x04}})),
         {{"veltar2000_cover_state{state=\"open\"}", "1"}}},
        {"memory nearly full", Accepted("", Status({{6, 0x20}})),
         {{"veltar2000_fiscal_memory_state{state=\"nearly_full\"}", "1"}}},
        {"memory full", Accepted("", Status({{6, 0x40}})),
         {{"veltar2000_fiscal_memory_state{state=\"full\"}", "1"}}},
        {"display missing", Accepted("", Status({{6, 0x04}})),
         {{"veltar2000_customer_display_state{state=\"missing\"}", "1"}}},
        {"24 hours", Accepted("", Status({{6, 0x01}})),
         {{"veltar2000_day_end_report_state{state=\"overdue\"}", "1"}}},
        // A silent printer keeps the last bytes it gave.
        {"no answer", Failed(library_result::kNoReply),
         {{"veltar2000_printer_answering", "0"},
          {"veltar2000_day_end_report_state{state=\"overdue\"}", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Look(c.reply);
        const auto samples = Written();
        for (const auto& [name, value] : c.expected) {
            // Guards the at() below; because it is an ASSERT, a missing series ends the whole
            // test, not just this case.
            ASSERT_TRUE(samples.count(name)) << name;
            EXPECT_EQ(value, samples.at(name)) << name;
        }
        EXPECT_EQ("1", samples.at("veltar2000_build_info{version=\"1.2.3\"}"));
        EXPECT_TRUE(samples.count("veltar2000_printer_last_look_timestamp_seconds"));
        // Zero because the clock stays where SetUp put it between the look and the write.
        EXPECT_EQ("0", samples.at("veltar2000_printer_last_look_age_seconds"));
    }
}

// With no look yet, the answering and timestamp series are left out rather than written as 0. The
// state families report unknown and trading is off.
TEST_F(MetricsTest, BeforeTheFirstLookNothingIsClaimed) {
    PublishStatus(ctx);
    const auto samples = Written();
    EXPECT_FALSE(samples.count("veltar2000_printer_answering"));
    EXPECT_FALSE(samples.count("veltar2000_printer_last_look_timestamp_seconds"));
    EXPECT_FALSE(samples.count("veltar2000_day_block_timestamp_seconds"));
    EXPECT_EQ("1", samples.at("veltar2000_paper_state{state=\"unknown\"}"));
    EXPECT_EQ("0", samples.at("veltar2000_trading_on"));
}

// The cases build on each other in the listed order: the error follows the service-menu stop, and
// "stopped again" follows "on". The reason family is one-hot over kTradingOffReasons: exactly one
// series is 1 while trading is off, and all of them are 0 while it is on.
TEST_F(MetricsTest, TradingAndItsReasonInFewWords) {
    const struct {
        const char* what;
        std::function<void()> arrange;
        const char* reason;  // nullptr: trading on
    } cases[] = {
        {"starting", [&] { NoteTradingStopped(ctx, "VELTAR2000 porneste..."); }, "starting"},
        {"service menu",
         [&] { NoteTradingStopped(ctx, "Meniul de service...", "service_menu"); }, "service_menu"},
        {"an error after it",
         [&] { ScrieErrInFis(ctx, "Lipsa comunicatie cu imprimanta."); }, "error"},
        {"on", [&] { ui.timerOn = true; }, nullptr},
        {"stopped again", [&] { ui.timerOn = false; }, "stopped"},
        {"ended", [&] { ctx.exchange.programEnded = true; }, "program_ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        PublishStatus(ctx);
        const auto samples = Written();
        EXPECT_EQ(c.reason ? "0" : "1", samples.at("veltar2000_trading_on"));
        for (const std::string& reason : kTradingOffReasons) {
            // Holds only when trading is off and this is its reason.
            const bool holds = c.reason != nullptr && reason == c.reason;
            EXPECT_EQ(holds ? "1" : "0",
                      samples.at("veltar2000_trading_off_reason{reason=\"" + reason + "\"}"))
                << reason;
        }
    }
}

TEST_F(MetricsTest, RequestsCountedByKindAndOutcome) {
    // A display text that went well, a cash request that wrote ERR.TXT, a
    // sale answered, a sale that was not: all in one tick's notes.
    NoteRequest(ctx, request_file::kDisplayText);
    NoteRequest(ctx, request_file::kCash);
    // Written while the cash request is open, so the error becomes that request's outcome.
    ScrieErrInFis(ctx, "Suma nu poate fi introdusa.");
    NoteRequest(ctx, request_file::kSale);
    // The first sale gets a receipt before it is done, which counts as ok, as one receipt printed
    // and as one duration observation.
    NoteReceiptPrinted(ctx);
    NoteSaleDone(ctx);
    // The second sale is still open when the tick's notes end; the expected counts take it as an
    // error and as one refused sale.
    NoteRequest(ctx, request_file::kSale);
    NoteRequestsDone(ctx);
    // Expected below as one sale recovery.
    NoteSaleResumed(ctx);
    // Forces the write, because the refresh would not be due yet.
    ctx.status.metrics.writtenAt.reset();
    PublishStatus(ctx);
    const auto s = Written();
    EXPECT_EQ("1", s.at("veltar2000_requests_total{kind=\"display_text\",outcome=\"ok\"}"));
    EXPECT_EQ("0", s.at("veltar2000_requests_total{kind=\"display_text\",outcome=\"error\"}"));
    EXPECT_EQ("1", s.at("veltar2000_requests_total{kind=\"cash\",outcome=\"error\"}"));
    EXPECT_EQ("1", s.at("veltar2000_requests_total{kind=\"sale\",outcome=\"ok\"}"));
    EXPECT_EQ("1", s.at("veltar2000_requests_total{kind=\"sale\",outcome=\"error\"}"));
    // Kinds that were never seen are still written, with the value 0.
    EXPECT_EQ("0", s.at("veltar2000_requests_total{kind=\"z_report\",outcome=\"ok\"}"));
    EXPECT_EQ("1", s.at("veltar2000_receipts_printed_total"));
    EXPECT_EQ("1", s.at("veltar2000_sales_refused_total"));
    EXPECT_EQ("1", s.at("veltar2000_sale_recoveries_total"));
    // One duration observation; in a Prometheus histogram the +Inf bucket equals the count.
    EXPECT_EQ("1", s.at("veltar2000_sale_duration_seconds_count"));
    EXPECT_EQ("1", s.at("veltar2000_sale_duration_seconds_bucket{le=\"+Inf\"}"));
}

TEST_F(MetricsTest, CollapsedLogLinesAreCounted) {
    // Six identical lines at level 10. The first kLogVerbatimRepeats go to the log as they are,
    // and only the rest add to the collapsed counter.
    for (int i = 0; i < 6; ++i) ScrieLog(ctx, "Lipsa comunicatie", 10);
    EXPECT_EQ(6u - static_cast<unsigned>(kLogVerbatimRepeats),
              ctx.status.metrics.logLinesCollapsed);
}

// The first publish writes the file. Five seconds later, with nothing else changed, the content
// stays the same. A counter that moved makes the very next publish write, without clearing
// writtenAt.
TEST_F(MetricsTest, AnIdleBridgeRewritesOnlyWhenSomethingChangedOrTheRefreshIsDue) {
    PublishStatus(ctx);
    const std::string first = files.content(kMetricsFile);
    clock.advanceSeconds(5);
    PublishStatus(ctx);
    EXPECT_EQ(first, files.content(kMetricsFile)) << "only the time moved: not written";
    NoteReceiptPrinted(ctx);
    PublishStatus(ctx);
    EXPECT_NE(first, files.content(kMetricsFile)) << "a counter moved: written at once";
}

// Runs the textfile output against a real directory under the system temp directory. The directory
// is named by process id so that concurrent test processes do not share it, and it is removed both
// before and after each test.
class TextfileTest : public MetricsTest {
protected:
    void SetUp() override {
        MetricsTest::SetUp();
        dir = std::filesystem::temp_directory_path() /
              ("veltar-textfile-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        // Points the textfile copy of the metrics at that directory; the bridge's own metrics file
        // stays in the file doubles.
        ctx.settings.DirectorMetrici = dir.string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Read(const std::filesystem::path& p) {
        std::ifstream in(p);
        // Reads the whole file as text; a missing file reads as empty.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir;
};

TEST_F(TextfileTest, SameTextModeFixedAndNoLinkFollowed) {
    // A link planted where the file goes, toward a file of somebody else.
    const std::filesystem::path victim = dir / "victim";
    std::ofstream(victim) << "keep";
    // The link sits at the exact name that the textfile gets.
    std::filesystem::create_symlink(victim, dir / kTextfileName);
    // With a umask of 077 a newly created file gets no group or other bits, so the 0644 checked
    // below has to be set by the bridge itself. The old mask is put back right after the publish.
    const mode_t old = ::umask(077);
    PublishStatus(ctx);
    ::umask(old);
    // The write has to replace the link, not go through it to the victim.
    EXPECT_EQ("keep", Read(victim));
    struct stat st {};
    // lstat does not follow links, so this sees what now sits at the name itself.
    ASSERT_EQ(0, ::lstat((dir / kTextfileName).c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    // The textfile carries the same text as the bridge's own metrics file.
    EXPECT_EQ(files.content(kMetricsFile), Read(dir / kTextfileName));
    // No temporary file left for the collector to stumble on.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    // Two entries: the victim and the textfile.
    EXPECT_EQ(2, entries);
}

// When the configured directory is itself a symlink, nothing is written through it and the
// bridge's own file is still written. Three forced attempts log the refusal only once.
TEST_F(TextfileTest, ADirectoryThatIsALinkIsRefusedAndLoggedOnce) {
    const std::filesystem::path link = dir / "link";
    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_directory_symlink(dir / "real", link);
    ctx.settings.DirectorMetrici = link.string();
    for (int i = 0; i < 3; ++i) {
        // Each pass forces a write attempt, so all three reach the directory check.
        ctx.status.metrics.writtenAt.reset();
        PublishStatus(ctx);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "real" / kTextfileName));
    EXPECT_TRUE(files.exists(kMetricsFile)) << "the bridge's own file is written all the same";
    const std::string log = files.content(kLogFile);
    std::size_t count = 0;
    // Counts every occurrence of the message by searching again one character past each match.
    for (std::size_t at = log.find("nu poate fi scris"); at != std::string::npos;
         at = log.find("nu poate fi scris", at + 1)) {
        ++count;
    }
    EXPECT_EQ(1u, count);
}

// Every metric name the shipped rules and dashboard use is one the bridge
// writes, with every optional series present.
TEST_F(MetricsTest, RulesAndDashboardNameOnlyMetricsThatExist) {
    // Makes the printer series present. The day fields below make the optional day-block and last
    // day-end report timestamps appear, and the ASSERTs then confirm them.
    Look(Accepted("", Status({})));
    ctx.status.dayKnown = true;
    ctx.status.firstReceipt = DateTime{2026, 12, 14, 6, 0, 0};
    ctx.status.metrics.lastDayEndReport = DateTime{2026, 12, 13, 22, 0, 0};
    ctx.status.metrics.writtenAt.reset();
    PublishStatus(ctx);
    std::set<std::string> families;
    for (const auto& [sample, value] : Written()) {
        // The family is the text before the labels. Histogram series such as _bucket and _count
        // each form their own family, so the rules have to name them exactly as written.
        const std::string name = sample.substr(0, sample.find('{'));
        families.insert(name);
    }
    ASSERT_TRUE(families.count("veltar2000_day_block_timestamp_seconds"));
    ASSERT_TRUE(families.count("veltar2000_last_day_end_report_timestamp_seconds"));

    // Matches any veltar2000_ token, including words that are not metrics, hence the exclusions
    // below.
    const std::regex metric("veltar2000_[a-z0-9_]+");
    const struct {
        const char* file;
        bool json;
    } shipped[] = {
        {VELTAR_SOURCE_DIR "/packaging/prometheus/veltar2000.rules.yml", false},
        {VELTAR_SOURCE_DIR "/packaging/prometheus/veltar2000.rules.test.yml", false},
        {VELTAR_SOURCE_DIR "/packaging/grafana/veltar2000-dashboard.json", true},
    };
    for (const auto& f : shipped) {
        SCOPED_TRACE(f.file);
        std::ifstream in(f.file);
        ASSERT_TRUE(in) << "missing";
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (f.json) {
            // The dashboard must also parse as JSON; the rule files are only scanned for names.
            EXPECT_TRUE(nlohmann::json::accept(text)) << "not valid JSON";
        }
        int names = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), metric);
             it != std::sregex_iterator(); ++it) {
            ++names;
            const std::string name = it->str();
            // Job names and file names are not metrics.
            if (name == "veltar2000_rules" || name == "veltar2000_dashboard") continue;
            EXPECT_TRUE(families.count(name)) << name << " is not written by the bridge";
        }
        // A file in which no name is found fails, so an empty or unread file cannot pass
        // unnoticed.
        EXPECT_GT(names, 0);
    }
}

}  // namespace
}  // namespace veltar
