/*
 * Renders the Prometheus text format into one growing string. Histogram tallies observations into
 * per-bucket counts. The escape helpers and FormatValue make label values, HELP texts and numbers
 * fit the text. Exposition appends a HELP and TYPE header through family, followed by sample
 * lines. gauge, counter and stateSet each open a family and write their samples at once, while
 * histogram turns per-bucket counts into the cumulative _bucket series with le labels, then adds
 * _sum and _count. sample only appends, so a caller writing samples by hand must do it right after
 * that family's family call.
 */
#include "prometheus_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace veltar::prometheus {

// counts_ gets one slot more than bounds_ to hold values above the last bound; bounds must already
// be ascending for the lower_bound search in observe to pick the right slot.
Histogram::Histogram(std::vector<double> bounds)
    : bounds_(std::move(bounds)), counts_(bounds_.size() + 1, 0) {}

void Histogram::observe(double value) {
    // Buckets are "less than or equal": a value on a bound belongs to it.
    const auto at = std::lower_bound(bounds_.begin(), bounds_.end(), value);
    ++counts_[static_cast<std::size_t>(at - bounds_.begin())];
    sum_ += value;
    ++count_;
}

std::string EscapeLabelValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string EscapeHelp(std::string_view help) {
    std::string out;
    out.reserve(help.size());
    for (char c : help) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Infinities and NaN are spelled out because to_chars would write them in forms the format does
// not use.
std::string FormatValue(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char buffer[64];
    // to_chars without a format or precision gives the shortest text that reads back to the same
    // double, so 3.0 becomes "3"; a buffer too small falls back to "NaN".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return "NaN";
    return std::string(buffer, end);
}

void Exposition::family(std::string_view name, std::string_view help, Type type) {
    text_.append("# HELP ").append(name).append(" ").append(EscapeHelp(help)).append("\n");
    text_.append("# TYPE ").append(name).append(" ");
    // Any type other than Gauge or Counter is written as "histogram".
    text_.append(type == Type::Gauge ? "gauge" : type == Type::Counter ? "counter" : "histogram");
    text_.append("\n");
}

void Exposition::sample(std::string_view name, const Labels& labels, double value) {
    text_.append(name);
    if (!labels.empty()) {
        text_ += '{';
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (i > 0) text_ += ',';
            // Label names are written as given; only the values are escaped.
            text_.append(labels[i].name).append("=\"").append(EscapeLabelValue(labels[i].value));
            text_ += '"';
        }
        text_ += '}';
    }
    text_.append(" ").append(FormatValue(value)).append("\n");
}

void Exposition::gauge(std::string_view name, std::string_view help, double value,
                       const Labels& labels) {
    family(name, help, Type::Gauge);
    sample(name, labels, value);
}

void Exposition::counter(std::string_view name, std::string_view help, double value,
                         const Labels& labels) {
    family(name, help, Type::Counter);
    sample(name, labels, value);
}

void Exposition::stateSet(std::string_view name, std::string_view help, std::string_view label,
                          const std::vector<std::string>& values, std::string_view current) {
    family(name, help, Type::Gauge);
    for (const std::string& v : values) {
        // With values {"idle", "busy"} and current "busy", this writes label="idle" 0 and
        // label="busy" 1; a current that matches no value leaves every sample at 0.
        sample(name, {{std::string(label), v}}, v == current ? 1 : 0);
    }
}

void Exposition::histogram(std::string_view name, std::string_view help,
                           const Histogram& histogram, const Labels& labels) {
    family(name, help, Type::Histogram);
    const std::string base(name);
    uint64_t cumulative = 0;
    // The loop runs once more than there are bounds, so the last pass adds the overflow slot under
    // le="+Inf" and its cumulative equals count(). Example: bounds {1, 5} and counts {2, 0, 1}
    // give le="1" 2, le="5" 2, le="+Inf" 3.
    for (std::size_t i = 0; i <= histogram.bounds().size(); ++i) {
        cumulative += histogram.counts()[i];
        // The caller's labels are copied so le goes last on each bucket while _sum and _count keep
        // the labels unchanged.
        Labels with = labels;
        with.push_back({"le", i < histogram.bounds().size() ? FormatValue(histogram.bounds()[i])
                                                            : std::string("+Inf")});
        sample(base + "_bucket", with, static_cast<double>(cumulative));
    }
    sample(base + "_sum", labels, histogram.sum());
    sample(base + "_count", labels, static_cast<double>(histogram.count()));
}

}  // namespace veltar::prometheus
