// The Prometheus text format as the metrics write it.
#include "prometheus_text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace veltar::prometheus {
namespace {

TEST(PrometheusText, EscapesLabelValuesAndHelp) {
    // Label values escape backslash, double quote and newline; help text escapes only backslash
    // and newline and keeps quotes as they are.
    const struct {
        const char* raw;
        const char* label;
        const char* help;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"a\\b", "a\\\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\"", "say \"hi\""},
        {"two\nlines", "two\\nlines", "two\\nlines"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.label, EscapeLabelValue(c.raw)) << c.raw;
        EXPECT_EQ(c.help, EscapeHelp(c.raw)) << c.raw;
    }
}

TEST(PrometheusText, Values) {
    // Whole numbers print with no decimal point or exponent, even at ten digits. The infinities
    // and NaN use the format's words +Inf, -Inf and NaN.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {-3, "-3"},
        {0.25, "0.25"},
        {1765640000, "1765640000"},
        {1765640000.5, "1765640000.5"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
        {std::nan(""), "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, FormatValue(c.value)) << c.text;
}

TEST(PrometheusText, FamiliesHaveHelpAndTypeBeforeTheirSamples) {
    // Each family writes its HELP and TYPE lines before its samples, in the order the families
    // were added. A state set is a gauge with one sample per state, 1 for the current state and 0
    // for the rest.
    Exposition e;
    e.gauge("x_on", "Whether \\ it\nruns.", 1, {{"version", "1.0 \"beta\""}});
    e.counter("x_total", "Things.", 7);
    e.stateSet("x_state", "State.", "state", {"ok", "out"}, "out");
    EXPECT_EQ(
        "# HELP x_on Whether \\\\ it\\nruns.\n"
        "# TYPE x_on gauge\n"
        "x_on{version=\"1.0 \\\"beta\\\"\"} 1\n"
        "# HELP x_total Things.\n"
        "# TYPE x_total counter\n"
        "x_total 7\n"
        "# HELP x_state State.\n"
        "# TYPE x_state gauge\n"
        "x_state{state=\"ok\"} 0\n"
        "x_state{state=\"out\"} 1\n",
        e.text());
}

TEST(PrometheusText, HistogramBucketsAreCumulativeWithInfSumAndCount) {
    Histogram h({0.5, 1, 5});
    // A value on a bound falls into that bound's bucket.
    for (double v : {0.1, 0.5, 0.7, 1.0, 4.0, 9.0, 100.0}) h.observe(v);
    // Each bucket counts every value up to its bound: 0.1 and 0.5 give 2, adding 0.7 and 1.0 gives
    // 4, adding 4.0 gives 5, and +Inf holds all 7. The sum is 115.3, and le comes after the given
    // labels.
    Exposition e;
    e.histogram("sale_seconds", "Sale.", h, {{"till", "1"}});
    EXPECT_EQ(
        "# HELP sale_seconds Sale.\n"
        "# TYPE sale_seconds histogram\n"
        "sale_seconds_bucket{till=\"1\",le=\"0.5\"} 2\n"
        "sale_seconds_bucket{till=\"1\",le=\"1\"} 4\n"
        "sale_seconds_bucket{till=\"1\",le=\"5\"} 5\n"
        "sale_seconds_bucket{till=\"1\",le=\"+Inf\"} 7\n"
        "sale_seconds_sum{till=\"1\"} 115.3\n"
        "sale_seconds_count{till=\"1\"} 7\n",
        e.text());

    // Empty: every bucket 0, and still all the lines.
    Exposition empty;
    // With no labels, the braces are left out entirely.
    empty.histogram("h", "H.", Histogram({1}));
    EXPECT_EQ(
        "# HELP h H.\n# TYPE h histogram\nh_bucket{le=\"1\"} 0\nh_bucket{le=\"+Inf\"} 0\n"
        "h_sum 0\nh_count 0\n",
        empty.text());
}

}  // namespace
}  // namespace veltar::prometheus
