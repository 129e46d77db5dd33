// The reports as the clients ask for them and read their answers: the
// periodic report's dates checked by field, and the day-end figures as
// numbers.
#include "client.h"
#include "json_requests.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace veltar::client {
namespace {

TEST(PeriodicReport, DatesAreCheckedByFieldAndWrittenAsTheBridgeReadsThem) {
    // An accepted range is written as day.month.year for each date, separated by tabs, then D for
    // detailed or S for summary, a tab and CR LF. An empty request string marks a case that must
    // be refused.
    const struct {
        const char* from;
        const char* to;
        bool detailed;
        const char* request;      // empty: refused
        const char* errorField;
    } cases[] = {
        {"2026-12-01", "2026-12-31", true, "01.12.2026\t31.12.2026\tD\t\r\n", ""},
        {"2024-02-29", "2024-02-29", false, "29.02.2024\t29.02.2024\tS\t\r\n", ""},
        {"2026-02-29", "2026-03-01", false, "", "from"},  // no such day
        {"2026-12-31", "2026-12-01", false, "", "to"},    // the end before the start
        {"1999-12-31", "2026-01-01", false, "", "from"},  // the printer keeps two digits
        {"2026-01-01", "2030-01-01", false, "", "to"},    // which it would read as 1930
        {"2026-12-01", "31.12.2026", false, "", "to"},
        {"2026-1-1", "2026-12-31", false, "", "from"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.to);
        // A refusal names the field at fault: from for an impossible or out-of-range start, to for
        // a badly formed end, one out of range or one before the start.
        const Checked checked = CheckPeriodicReport(c.from, c.to, c.detailed);
        if (*c.request) {
            ASSERT_TRUE(checked.files);
            EXPECT_EQ(checked.files->request, c.request);
            // Every accepted periodic report goes to the request file RAPPER.TXT.
            EXPECT_EQ(RequestFileName(checked.files->kind), std::string("RAPPER.TXT"));
        } else {
            EXPECT_FALSE(checked.files);
            ASSERT_FALSE(checked.errors.empty());
            EXPECT_EQ(checked.errors[0].field, c.errorField);
        }
    }
    // A "detailed" given as text instead of a boolean is refused by that field, and no files are
    // produced.
    const ParsedRequest json = ParseJsonRequest(Kind::PeriodicReport, R"({"from":"2026-12-01","to":"2026-12-31","detailed":"yes"})", {1});
    EXPECT_FALSE(json.files);
    ASSERT_FALSE(json.errors.empty());
    EXPECT_EQ(json.errors[0].field, "detailed");
}

TEST(PeriodicReport, TheAnswerSaysWhetherItWasPrinted) {
    Outcome printed;
    // An answer of "0" alone reads as printed. The status is left at its default here.
    printed.answer = "0\r\n";
    EXPECT_EQ(OutcomeJson(Kind::PeriodicReport, printed)["printed"], true);
    Outcome refused;
    refused.status = Status::Refused;
    // A refusal comes as the code 1, a tab, the reason, then CR LF.
    refused.answer = "1\tRaportul periodic nu s-a tiparit: Lipsa hartie\r\n";
    const nlohmann::json j = OutcomeJson(Kind::PeriodicReport, refused);
    EXPECT_EQ(j["printed"], false);
    // The reason is the text after the tab, without the CR LF.
    EXPECT_EQ(j["reason"], "Raportul periodic nu s-a tiparit: Lipsa hartie");
}

TEST(DayEndAnswer, CountersAndAmountsAreNumbersInTheirPlaces) {
    Outcome o;
    // Fields are separated by '#': two counters, six amounts, then the date and the time.
    o.answer = "12#3#798.7#936#0#0#0#1734,7#11.12.2026#14:47:45\r\n";
    const nlohmann::json report = OutcomeJson(Kind::ReportZ, o)["report"];
    EXPECT_EQ(report["counter_a"], 12);
    EXPECT_EQ(report["counter_b"], 3);
    EXPECT_EQ(report["amounts"], nlohmann::json::parse("[798.7, 936, 0, 0, 0, 1734.7]"))
        << "a comma from a locale that writes one reads as the decimal point";
    // A whole amount stays an integer in JSON rather than becoming a floating-point number.
    EXPECT_TRUE(report["amounts"][1].is_number_integer());
    EXPECT_EQ(report["date"], "11.12.2026");
    EXPECT_EQ(report["time"], "14:47:45");
    // The raw answer line is kept as well, with only its CR LF removed.
    EXPECT_EQ(report["line"], "12#3#798.7#936#0#0#0#1734,7#11.12.2026#14:47:45");
}

}  // namespace
}  // namespace veltar::client
