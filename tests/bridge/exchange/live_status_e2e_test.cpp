// STARE.TXT through the real library against the virtual printer: each of the
// printer's conditions, set with fpsim's control lines, to the file's keys
// and to trading; the day's first receipt from a real sale; the scheduled
// day-end report's archive beside the one RAPZ.TXT gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bridge_on_printer.h"
#include "exchange/day_record.h"
#include "exchange/idle_duties.h"
#include "exchange/live_status.h"
#include "exchange/prechecks.h"
#include "fpsim/printer.h"
#include "core/platform.h"

namespace veltar::testing {
namespace {

// The printer's rates (21, 11, 0, 0), as the sales application writes them.
constexpr const char* kVatFile = "21\t11\t0\t0\t\r\n";
constexpr const char* kSale = "PAINE\t2\t3\tA\t\r\n$\tC\t20\t\r\n";

std::map<std::string, std::string> Keys(const std::string& text) {
    std::map<std::string, std::string> keys;
    for (const std::string& line : SplitLines(text)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

class LiveStatusOnPrinter : public BridgeOnPrinter {
protected:
    std::map<std::string, std::string> status() const { return Keys(read(kStatusFile)); }

    // The program starts on the directory at `now_`: the checks at load.
    void start() {
        newRun();
        bridge().clock.set(now_);
        put("TVA.TXT", kVatFile);
        VerificariPornire(ctx());
    }
    void setTime(DateTime t) {
        now_ = t;
        bridge().clock.set(t);
    }

    DateTime now_{2026, 3, 2, 7, 30, 0};

    void control(const std::string& line) {
        const std::string answer = fpsim::applyControlLine(printer(), line);
        ASSERT_EQ(answer, "") << line;
    }

    std::vector<std::string> archive() const {
        std::vector<std::string> lines;
        if (!std::filesystem::exists(dir_ / "Rap")) return lines;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "Rap")) {
            lines.push_back(DirectoryFiles(dir_.string()).readAll("Rap/" +
                                                                  entry.path().filename().string()));
        }
        return lines;
    }
};

TEST_F(LiveStatusOnPrinter, EachPrinterConditionToItsKeysAndToTrading) {
    const struct {
        const char* line;  // fpsim control line; empty: a printer with nothing to say
        const char* trading;
        std::map<std::string, std::string> keys;
    } cases[] = {
        {"", "on",
         {{"printer", "answers"}, {"paper", "ok"}, {"cover", "closed"}, {"receipt_open", "none"},
          {"fiscal_memory", "ok"}, {"customer_display", "ok"}, {"warnings", ""}, {"errors", ""},
          {"day_end_report", "not_due"}}},
        {"paper-near-end on", "on",
         {{"paper", "near_end"}, {"warnings", "paper_near_end"}, {"errors", ""}}},
        {"fm-nearly-full on", "on",
         {{"fiscal_memory", "nearly_full"}, {"warnings", "fiscal_memory_nearly_full"},
          {"errors", ""}}},
        {"paper-out on", "off", {{"paper", "out"}, {"errors", "paper_out"}}},
        {"paper-jam on", "off", {{"paper", "jam"}, {"errors", "paper_jam"}}},
        {"cover-open on", "off", {{"cover", "open"}, {"errors", "cover_open"}}},
        {"fm-full on", "off", {{"fiscal_memory", "full"}, {"errors", "fiscal_memory_full"}}},
        {"day-24h on", "off",
         {{"day_end_report", "overdue"}, {"errors", "day_end_report_overdue"}}},
        {"display-missing on", "off",
         {{"customer_display", "missing"}, {"errors", "customer_display_missing"}}},
        {"date-lost on", "off", {{"errors", "date_time_lost"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        control("clear");
        if (*c.line != '\0') control(c.line);
        std::filesystem::remove(dir_ / "ERR.TXT");
        start();
        const auto keys = status();
        EXPECT_EQ(keys.at("trading"), c.trading);
        for (const auto& [key, value] : c.keys) EXPECT_EQ(keys.at(key), value) << key;
        if (std::string(c.trading) == "off") {
            // The reason is what ERR.TXT says.
            const std::string err = read("ERR.TXT");
            ASSERT_GE(err.size(), 2u);
            EXPECT_EQ(keys.at("trading_reason"), err.substr(0, err.size() - 2));
        } else {
            EXPECT_EQ(keys.at("trading_reason"), "");
        }
        EXPECT_EQ(keys.at("updated"), FormatStatusTime(bridge().clock.now()));
    }
}

TEST_F(LiveStatusOnPrinter, TheDaysFirstSaleDatesTheBlockAndARestartKeepsIt) {
    setTime(DateTime{2026, 3, 2, 8, 0, 0});
    start();
    EXPECT_EQ(status().at("day_first_receipt"), "none");  // count 0 at start
    EXPECT_EQ(status().at("day_block_at"), "unknown");
    put("VANZARI.TXT", kSale);
    PollingTick(ctx());
    ASSERT_FALSE(has("VANZARI.TXT"));
    EXPECT_EQ(status().at("day_first_receipt"), "2026-03-02 08:00:00");
    EXPECT_EQ(status().at("day_block_at"), "2026-03-03 08:00:00");

    // A second sale does not move it; a restart keeps it.
    setTime(DateTime{2026, 3, 2, 9, 0, 0});
    put("VANZARI.TXT", kSale);
    PollingTick(ctx());
    start();
    EXPECT_EQ(status().at("day_first_receipt"), "2026-03-02 08:00:00");
    // The day-end report starts a new day without a receipt.
    put("RAPZ.TXT", "");
    PollingTick(ctx());
    EXPECT_EQ(status().at("day_first_receipt"), "none");
    EXPECT_EQ(status().at("day_block_at"), "unknown");
}

TEST_F(LiveStatusOnPrinter, TheScheduledReportArchivesWhatRapzTxtWould) {
    const DateTime at{2026, 3, 2, 22, 0, 0};
    // Through RAPZ.TXT.
    setTime(at);
    start();
    put("VANZARI.TXT", kSale);
    PollingTick(ctx());
    put("RAPZ.TXT", "");
    PollingTick(ctx());
    const std::vector<std::string> byRequest = archive();
    const std::string answerByRequest = read("RSPRAPZ.TXT");

    // On a fresh printer and directory, by the schedule.
    freshWorld(fpsim::PowerLossPolicy::KeepReceipt);
    setTime(AddSeconds(at, -30));
    start();
    put("VANZARI.TXT", kSale);
    PollingTick(ctx());
    ctx().settings.RaportZAutomat = 22 * 60;
    for (int t = 0; t < 30 && archive().empty(); ++t) {
        IdleDuties(ctx());
        bridge().clock.advanceSeconds(2);
    }
    ASSERT_EQ(byRequest.size(), 1u);
    EXPECT_EQ(archive(), byRequest);
    EXPECT_EQ(read("RSPRAPZ.TXT"), answerByRequest);
    EXPECT_EQ(status().at("day_first_receipt"), "none");
}

}  // namespace
}  // namespace veltar::testing
