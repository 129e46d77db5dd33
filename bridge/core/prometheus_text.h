// The Prometheus text exposition format (version 0.0.4), rendered from plain
// values: nothing here knows the bridge. A family is a name, its HELP and
// TYPE lines and its samples; a histogram keeps its buckets as counts per
// bucket and is written cumulative, with +Inf, _sum and _count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltar::prometheus {

struct Label {
    std::string name;
    std::string value;
};
using Labels = std::vector<Label>;

enum class Type { Gauge, Counter, Histogram };

// Observations counted into buckets with upper bounds `bounds` (ascending);
// counts[i] is the number that fell into bucket i alone (not cumulative),
// counts[bounds.size()] those above the last bound.
class Histogram {
public:
    explicit Histogram(std::vector<double> bounds);
    void observe(double value);
    const std::vector<double>& bounds() const { return bounds_; }
    const std::vector<uint64_t>& counts() const { return counts_; }
    double sum() const { return sum_; }
    uint64_t count() const { return count_; }

private:
    std::vector<double> bounds_;
    std::vector<uint64_t> counts_;
    double sum_ = 0;
    uint64_t count_ = 0;
};

// A label value with backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view value);
// A HELP text with backslash and line feed escaped.
std::string EscapeHelp(std::string_view help);
// A sample value: integers without a point, NaN, +Inf and -Inf by name,
// anything else in the shortest form that reads back exactly.
std::string FormatValue(double value);

// Builds one exposition. Each family is opened once (HELP and TYPE) and its
// samples follow it; the text ends with a line feed.
class Exposition {
public:
    void family(std::string_view name, std::string_view help, Type type);
    // A sample of the family opened last (its name may carry a histogram's
    // _bucket, _sum or _count).
    void sample(std::string_view name, const Labels& labels, double value);
    // A one-sample family.
    void gauge(std::string_view name, std::string_view help, double value, const Labels& labels = {});
    void counter(std::string_view name, std::string_view help, double value, const Labels& labels = {});
    // A family with one sample per value of `label`: 1 for `current`, 0 for
    // the others (a state set, as a Prometheus enum is written).
    void stateSet(std::string_view name, std::string_view help, std::string_view label,
                  const std::vector<std::string>& values, std::string_view current);
    void histogram(std::string_view name, std::string_view help, const Histogram& histogram,
                   const Labels& labels = {});

    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace veltar::prometheus
