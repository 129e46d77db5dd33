/*
 * Turns a JSON request body into the bridge's request files, and turns an outcome or the bridge
 * directory's state back into JSON. Parsing runs from ParseJsonRequest to Read and then to one
 * reader per kind, which walk the object with Field, Text, Number and Array. A wrong shape throws
 * ShapeError from deep inside, and that throw is caught once at the top, so the first wrong field
 * ends the reading. Values are then judged by the Check functions, which return their errors
 * rather than throwing. On the way back, OutcomeJson adds the status, errors, receipt and
 * identity, then decodes the kind's answer line.
 */
#include "json_requests.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <set>

namespace veltar::client {
namespace {

using nlohmann::json;

// Wraps a FieldError so that a shape fault can be thrown and caught apart from json::exception in
// ParseJsonRequest.
struct ShapeError {
    FieldError error;
};

// Always throws; the [[noreturn]] lets Number, Read and the other callers end on it without a
// return value.
[[noreturn]] void Shape(const std::string& field, const std::string& message) {
    throw ShapeError{{field, message}};
}

// At the top level (empty base) gives the bare name; otherwise a dotted path, e.g.
// Join("lines[2]", "price") gives "lines[2].price".
std::string Join(const std::string& base, const std::string& name) {
    return base.empty() ? name : base + "." + name;
}

// Refuses a non-object, reported as "body" at the top level, and any member not in `known`. An
// empty member name is shown as "" so the error still names something. Every reader calls this
// before Field, so Field only ever sees objects.
void OnlyFields(const json& object, const std::string& path, std::set<std::string> known) {
    if (!object.is_object()) Shape(path.empty() ? "body" : path, "must be an object");
    for (const auto& [name, value] : object.items()) {
        if (!known.count(name)) Shape(Join(path, name.empty() ? "\"\"" : name), "unknown field");
    }
}

// Returns a pointer into `object`, or null when an optional field is absent; an absent required
// field throws "missing".
const json* Field(const json& object, const std::string& path, const std::string& name, bool required) {
    const auto it = object.find(name);
    if (it == object.end()) {
        if (required) Shape(Join(path, name), "missing");
        return nullptr;
    }
    return &*it;
}

// An absent optional field gives `otherwise`, e.g. "A" for an adjustment's vat. A present
// non-string, null included, is a shape error, never a default.
std::string Text(const json& object, const std::string& path, const std::string& name, bool required,
                 const std::string& otherwise = "") {
    const json* v = Field(object, path, name, required);
    if (!v) return otherwise;
    if (!v->is_string()) Shape(Join(path, name), "must be a string");
    return v->get<std::string>();
}

// An absent optional field gives a default Decimal. JSON integers become a mantissa with 0
// decimals. The unsigned test must exclude unsigned values first, since they also count as
// integers, and any above INT64_MAX are refused. Booleans, strings and null are "must be a
// number".
Decimal Number(const json& object, const std::string& path, const std::string& name, bool required) {
    const json* v = Field(object, path, name, required);
    if (!v) return {};
    const std::string field = Join(path, name);
    if (v->is_number_integer() && !v->is_number_unsigned()) return Decimal{v->get<int64_t>(), 0};
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX)) Shape(field, "number too large");
        return Decimal{static_cast<int64_t>(u), 0};
    }
    if (v->is_number_float()) {
        // The shortest text that reads back as the same double is the text
        // the caller wrote for any number of up to 15 digits.
        char buffer[64];
        // For example 12.5 prints as "12.5" and reads back as mantissa 125 with 1 decimal; text
        // that ParseDecimal refuses is reported as out of range.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v->get<double>());
        if (const auto d = ParseDecimal(std::string(buffer, r.ptr))) return *d;
        Shape(field, "number out of range");
    }
    Shape(field, "must be a number");
}

// An absent optional array reads as one shared static empty array, so the loops run zero times,
// and the returned reference stays valid after the call.
const json& Array(const json& object, const std::string& path, const std::string& name, bool required) {
    static const json empty = json::array();
    const json* v = Field(object, path, name, required);
    if (!v) return empty;
    if (!v->is_array()) Shape(Join(path, name), "must be an array");
    return *v;
}

// E.g. At("payments", 0) gives "payments[0]", the prefix of every error path inside that element.
std::string At(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Checks only the shape: presence, types and unknown fields, at every level. The amounts, VAT
// letters and the count of lines are judged by CheckSale with the printer's units; here "lines"
// must only be present, even if it is empty.
Checked ReadSale(const json& body, PrinterUnits units) {
    OnlyFields(body, "", {"lines", "adjustments", "payments", "description", "buyer_tax_code"});
    Sale sale;
    const json& lines = Array(body, "", "lines", true);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string p = At("lines", i);
        OnlyFields(lines[i], p, {"name", "quantity", "price", "vat", "percent"});
        SaleLine l;
        l.name = Text(lines[i], p, "name", true);
        l.quantity = Number(lines[i], p, "quantity", true);
        l.price = Number(lines[i], p, "price", true);
        l.vat = Text(lines[i], p, "vat", true);
        l.percent = Number(lines[i], p, "percent", false);
        sale.lines.push_back(l);
    }
    const json& adjustments = Array(body, "", "adjustments", false);
    for (std::size_t i = 0; i < adjustments.size(); ++i) {
        const std::string p = At("adjustments", i);
        OnlyFields(adjustments[i], p, {"kind", "value", "vat"});
        Adjustment a;
        const std::string kind = Text(adjustments[i], p, "kind", true);
        // The kind must be exactly one of the two words; any other text, or another case, is a
        // shape error.
        if (kind != "percent" && kind != "amount") Shape(p + ".kind", "must be \"percent\" or \"amount\"");
        a.percent = kind == "percent";
        a.value = Number(adjustments[i], p, "value", true);
        a.vat = Text(adjustments[i], p, "vat", false, "A");
        sale.adjustments.push_back(a);
    }
    const json& payments = Array(body, "", "payments", false);
    for (std::size_t i = 0; i < payments.size(); ++i) {
        const std::string p = At("payments", i);
        OnlyFields(payments[i], p, {"mode", "amount"});
        sale.payments.push_back({Text(payments[i], p, "mode", true), Number(payments[i], p, "amount", true)});
    }
    const json& description = Array(body, "", "description", false);
    for (std::size_t i = 0; i < description.size(); ++i) {
        if (!description[i].is_string()) Shape(At("description", i), "must be a string");
        sale.description.push_back(description[i].get<std::string>());
    }
    // Set only when present, so an absent tax code leaves the Sale's own default; a present one
    // must be a string.
    if (Field(body, "", "buyer_tax_code", false)) sale.buyerTaxCode = Text(body, "", "buyer_tax_code", false);
    return CheckSale(sale, units);
}

// Kinds without fields still go through OnlyFields with an empty set, so any member at all is
// refused; a blank body has already become {}.
Checked Read(Kind kind, const json& body, PrinterUnits units) {
    switch (kind) {
        case Kind::Sale: return ReadSale(body, units);
        case Kind::ReportX: OnlyFields(body, "", {}); return CheckReportX();
        case Kind::ReportZ: OnlyFields(body, "", {}); return CheckReportZ();
        case Kind::Drawer: OnlyFields(body, "", {}); return CheckDrawer();
        case Kind::Cash: OnlyFields(body, "", {"amount"}); return CheckCash(Number(body, "", "amount", true), units);
        case Kind::Display: OnlyFields(body, "", {"text"}); return CheckDisplay(Text(body, "", "text", true));
        case Kind::PeriodicReport: {
            OnlyFields(body, "", {"from", "to", "detailed"});
            bool detailed = false;
            // Optional and false by default; it must be a JSON boolean, so "true" or 1 is refused.
            if (const json* d = Field(body, "", "detailed", false)) {
                if (!d->is_boolean()) Shape("detailed", "must be true or false");
                detailed = d->get<bool>();
            }
            return CheckPeriodicReport(Text(body, "", "from", true), Text(body, "", "to", true), detailed);
        }
        case Kind::Function: {
            OnlyFields(body, "", {"code", "parameter"});
            const Decimal code = Number(body, "", "code", true);
            // Only an integer from 0 to 255 passes: 7 is read, while -1, 256 and 2.5 are refused
            // with the same message.
            if (code.decimals != 0 || code.mantissa < 0 || code.mantissa > 255) Shape("code", "must be a whole number");
            std::optional<std::string> parameter;
            // Absent gives nullopt, while present must be a string (null is refused), so an empty
            // parameter stays distinct from none.
            if (Field(body, "", "parameter", false)) parameter = Text(body, "", "parameter", true);
            return CheckFunction(static_cast<int>(code.mantissa), parameter);
        }
        case Kind::NonFiscal: {
            OnlyFields(body, "", {"lines"});
            const json& lines = Array(body, "", "lines", true);
            std::vector<std::string> texts;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (!lines[i].is_string()) Shape(At("lines", i), "must be a string");
                texts.push_back(lines[i].get<std::string>());
            }
            return CheckNonFiscal(texts);
        }
    }
    // Reached only when `kind` holds a value that is none of the cases above.
    Shape("body", "unknown request");
}

}  // namespace

// A body of only spaces, tabs, CR and LF parses as {}, so a sale sent blank gets "lines: missing".
// Bad JSON and shape faults set `malformed`. Refused values leave `malformed` false, and `files`
// is then what the Check function gave. A json::exception thrown while reading, e.g. by a
// conversion, is caught rather than escaping.
ParsedRequest ParseJsonRequest(Kind kind, const std::string& body, PrinterUnits units) {
    ParsedRequest result;
    json parsed;
    const bool blank = body.find_first_not_of(" \t\r\n") == std::string::npos;
    if (blank) {
        parsed = json::object();
    } else {
        try {
            parsed = json::parse(body);
        } catch (const json::exception& e) {
            // Not only a syntax error: a number beyond a double (1e999) is
            // an out_of_range, and uncaught it would end the service.
            result.malformed = true;
            result.errors.push_back({"body", std::string("not valid JSON: ") + e.what()});
            return result;
        }
    }
    try {
        Checked checked = Read(kind, parsed, units);
        // Both are moved as they are: the Check function decides whether files come with or
        // without errors.
        result.files = std::move(checked.files);
        result.errors = std::move(checked.errors);
    } catch (const ShapeError& e) {
        result.malformed = true;
        result.errors.push_back(e.error);
    } catch (const json::exception& e) {
        result.malformed = true;
        result.errors.push_back({"body", e.what()});
    }
    return result;
}

}  // namespace veltar::client

#include "bridge_directory.h"
#include "client.h"
#include "code_page.h"

#include <sys/stat.h>

#include <ctime>

namespace veltar::client {
namespace {

// Always one part more than separators: "a#b#" gives "a", "b" and "", and an empty text gives one
// empty part.
std::vector<std::string> SplitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
        parts.push_back(text.substr(start, at - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Trims spaces, tabs, CR and LF from both ends; a text made only of these gives an empty string.
std::string TrimAll(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Two lowercase digits per byte, high nibble first, so raw status bytes that are not text survive
// in JSON.
std::string Hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// The receipt's identity: each field the bridge did not learn is null.
void AddIdentity(const std::optional<ReceiptIdentity>& id, json& out) {
    // A field is null when there is no identity or its value is empty; otherwise it is converted
    // from CP1250 to UTF-8.
    const auto text = [&](const std::string& value) -> json {
        return id && !value.empty() ? json(Cp1250ToUtf8(value)) : json(nullptr);
    };
    out["fiscal_series"] = text(id ? id->fiscalSeries : "");
    out["fiscal_code"] = text(id ? id->fiscalCode : "");
    out["printed_at"] = text(id ? id->printedAt : "");
    out["z_number"] = id && id->zNumber ? json(*id->zNumber) : json(nullptr);
    out["buyer_tax_code"] = text(id ? id->buyerTaxCode : "");
}

// A number of a report line as a JSON number: whole when it has no
// decimals, else the decimal (the bridge writes the decimal separator of its
// locale, a point or a comma); null when the field is no number.
json ReportNumber(std::string text) {
    // The comma becomes a point, so "12,50" reads as mantissa 1250 with 2 decimals and is returned
    // as 1250 / 100 = 12.5.
    for (char& c : text) {
        if (c == ',') c = '.';
    }
    const std::optional<Decimal> d = ParseDecimal(TrimAll(text));
    if (!d) return nullptr;
    // Whole values stay JSON integers, so counters never turn into doubles.
    if (d->decimals == 0) return d->mantissa;
    double scale = 1;
    for (int i = 0; i < d->decimals; ++i) scale *= 10;
    return static_cast<double>(d->mantissa) / scale;
}

void AddAnswer(Kind kind, const std::string& raw, json& out) {
    // Only the first line, up to the first CR LF, is decoded; a lone LF does not end it.
    const std::string line = raw.substr(0, raw.find("\r\n"));
    switch (kind) {
        case Kind::ReportZ: {
            // counter A, counter B, six amounts, dd.mm.yyyy, HH:MM:SS
            const std::vector<std::string> f = SplitOn(TrimAll(line), '#');
            json report = {{"line", Cp1250ToUtf8(TrimAll(line))}};
            // Only a line of exactly ten '#'-separated fields is broken out; otherwise the report
            // holds only the line itself. The date and time stay text.
            if (f.size() == 10) {
                // Numbers, as the report line holds them: the counters whole,
                // the amounts in lei of the printer's currency. Which
                // counter and amount means what is the printer's to say;
                // the names keep their place in the line.
                report["counter_a"] = ReportNumber(f[0]);
                report["counter_b"] = ReportNumber(f[1]);
                report["amounts"] = json::array();
                for (int k = 2; k <= 7; ++k) report["amounts"].push_back(ReportNumber(f[static_cast<std::size_t>(k)]));
                report["date"] = f[8];
                report["time"] = f[9];
            }
            out["report"] = report;
            break;
        }
        // The drawer sum is passed on as trimmed text, not as a number.
        case Kind::Cash: out["drawer"] = TrimAll(line); break;
        case Kind::PeriodicReport: {
            // "0" printed, or "1", TAB and why not.
            const std::string text = TrimAll(line);
            // "printed" is true only for exactly "0". The reason starts at the third character,
            // skipping the "1" and its separator, and is added only when something follows them.
            out["printed"] = text == "0";
            if (text.size() > 2 && text[0] == '1') out["reason"] = Cp1250ToUtf8(text.substr(2));
            break;
        }
        case Kind::Function: {
            // Eight raw status bytes, then "," and the reply when there is one.
            const std::string status = line.substr(0, 8);
            out["status_bytes"] = Hex(status);
            if (line.size() > 9 && line[8] == ',') out["reply"] = Cp1250ToUtf8(line.substr(9));
            break;
        }
        default: break;
    }
}

}  // namespace

// Any value outside the enumerators gives "unknown".
const char* StatusName(int status) {
    switch (static_cast<Status>(status)) {
        case Status::Done: return "done";
        case Status::Refused: return "refused";
        case Status::Invalid: return "invalid";
        case Status::TimedOut: return "timed-out";
        case Status::Busy: return "busy";
        case Status::TradingOff: return "trading-off";
        case Status::InProgress: return "in-progress";
        case Status::Conflict: return "conflict";
    }
    return "unknown";
}

// With errors, "field" is the first error's field, and when no message was set, the message
// becomes that error as "field: message". A sale with a receipt always gets all five identity
// keys, null when not known; "pending" appears only for a timeout.
json OutcomeJson(Kind kind, const Outcome& o) {
    json out = {{"status", StatusName(static_cast<int>(o.status))}, {"request", KindName(kind)}};
    if (!o.message.empty()) out["message"] = o.message;
    if (!o.errors.empty()) {
        out["errors"] = json::array();
        for (const FieldError& e : o.errors) out["errors"].push_back({{"field", e.field}, {"message", e.message}});
        out["field"] = o.errors.front().field;
        if (o.message.empty()) out["message"] = o.errors.front().field + ": " + o.errors.front().message;
    }
    if (o.receipt) out["receipt"] = *o.receipt;
    if (kind == Kind::Sale && o.receipt) AddIdentity(o.identity, out);
    if (o.replayed) out["replayed"] = true;
    if (o.status == Status::TimedOut) out["pending"] = o.pending;
    if (!o.state.empty()) out["state"] = o.state;
    if (o.answer && kind != Kind::Sale) AddAnswer(kind, *o.answer, out);
    return out;
}

// "trading" falls back to "unknown" both when there is no status at all and when it lacks that
// key.
json StatusJson(const BridgeDirectory& dir) {
    json out = json::object();
    if (const auto status = ReadStatus(dir)) {
        json keys = json::object();
        for (const auto& [key, value] : *status) keys[key] = value;
        out["bridge"] = keys;
        const auto trading = status->find("trading");
        out["trading"] = trading == status->end() ? "unknown" : trading->second;
    } else {
        out["trading"] = "unknown";
    }
    if (const auto error = dir.read("ERR.TXT")) {
        json last = {{"text", Cp1250ToUtf8(TrimAll(error->substr(0, error->find_first_of("\r\n"))))}};
        struct stat st;
        // The time is the file's modification time in local time, taken by stat on the name find
        // reports; it is left out when either step fails.
        if (const auto name = dir.find("ERR.TXT"); name && ::stat((dir.path() + "/" + *name).c_str(), &st) == 0) {
            char when[32];
            std::tm tm{};
            localtime_r(&st.st_mtime, &tm);
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
            last["time"] = when;
        }
        out["last_error"] = last;
    }
    json waiting = json::array();
    // Lists, in this fixed order, each kind whose request file is still present in the directory.
    for (Kind k : {Kind::Display, Kind::ReportX, Kind::Drawer, Kind::Cash, Kind::Function, Kind::ReportZ,
                   Kind::Sale, Kind::NonFiscal, Kind::PeriodicReport}) {
        if (dir.present(RequestFileName(k))) waiting.push_back(KindName(k));
    }
    out["waiting"] = waiting;
    return out;
}

}  // namespace veltar::client
