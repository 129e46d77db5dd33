// veltar2000-request: one request to the bridge from a shell or any program
// that can start a process, with an exit code that says how it went.
#include "client.h"
#include "code_page.h"
#include "json_requests.h"
#include "printers.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace {

using namespace veltar::client;
using nlohmann::json;

// The exit codes the shell sees. ExitCode maps a request's outcome onto them, and the status
// request returns 4 directly when trading is off.
constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr int kExitTimedOut = 3;
constexpr int kExitTradingOff = 4;
constexpr int kExitBusy = 5;  // not written: another request of its kind waits; send it again

constexpr const char* kUsage =
    "usage: veltar2000-request [--dir DIR | --printer NAME] [--timeout SECONDS] [--json] [--key KEY] REQUEST\n"
    "requests:\n"
    "  sale FILE              a fiscal receipt: JSON, or the VANZARI.TXT format (- reads standard input)\n"
    "  x-report               the interim report\n"
    "  z-report               the day-end report\n"
    "  cash AMOUNT            cash into the drawer (150.50), out of it (-150.50), or 0 for the sums\n"
    "  display TEXT           a text on the customer display (40 characters)\n"
    "  drawer                 open the cash drawer\n"
    "  function CODE [TEXT]   one printer function: 2, 14, 16 TEXT, 32, 36, 37\n"
    "  nonfiscal FILE         a non-fiscal receipt, one printed line per line of FILE\n"
    "  periodic-report FROM TO [detailed]\n"
    "                         the fiscal memory report between two days (YYYY-MM-DD), summary unless 'detailed'\n"
    "  status                 the bridge's status (STARE.TXT), its last error, the requests waiting\n"
    "options:\n"
    "  --dir DIR              the bridge's directory (default: the one named by veltar.dir beside\n"
    "                         this program, as for the bridge, else /var/lib/veltar2000)\n"
    "  --printer NAME         the bridge of printer NAME on a machine with several (made by\n"
    "                         veltar2000-setup --instance NAME); default is the main one\n"
    "  --timeout SECONDS      how long to wait for the answer (default 60)\n"
    "  --json                 print the outcome as one JSON object\n"
    "  --key KEY              a sale's idempotency key: a retry with the same key prints nothing again\n"
    "  --buyer-tax-code C     a sale's buyer tax code (CIF/CUI, with or without RO), printed on the receipt\n"
    "  --encoding E           the text of a sale or nonfiscal FILE: utf-8, cp1250, or guess (default:\n"
    "                         valid UTF-8 is taken as UTF-8, anything else as code page 1250)\n"
    "  --help                 this text\n"
    "  --version              the version\n"
    "exit codes: 0 done, 1 refused, 2 usage, 3 timed out (the request may still be pending), 4 trading off\n";

// Writes the reason and then the whole usage text to standard error. It returns 2, so every caller
// can end main with `return Usage(...)`.
int Usage(const std::string& why) {
    std::cerr << "veltar2000-request: " << why << "\n" << kUsage;
    return kExitUsage;
}

// "-" reads all of standard input. Binary mode keeps CR bytes and code page 1250 bytes unchanged
// for the parsers. Nothing comes back only when the file cannot be opened; an empty file gives an
// empty string.
std::optional<std::string> ReadInput(const std::string& path) {
    if (path == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// InProgress shares code 3 with TimedOut because in both cases the answer did not come within the
// wait. Every status not listed, Invalid included, falls to 1.
int ExitCode(const Outcome& o) {
    switch (o.status) {
        case Status::Done: return kExitDone;
        case Status::TimedOut:
        case Status::InProgress: return kExitTimedOut;
        case Status::TradingOff: return kExitTradingOff;
        case Status::Busy: return kExitBusy;
        default: return kExitRefused;
    }
}

// Both forms come from the one object OutcomeJson builds, so the plain text shows the same fields
// as --json. Plain text goes to standard output only for Done and to standard error otherwise.
// Field errors follow, one indented line each.
void Print(Kind kind, const Outcome& o, bool asJson) {
    const json j = OutcomeJson(kind, o);
    if (asJson) {
        std::cout << j.dump() << "\n";
        return;
    }
    std::ostream& out = o.status == Status::Done ? std::cout : std::cerr;
    out << KindName(kind) << ": " << j["status"].get<std::string>();
    if (o.receipt) out << ", receipt " << *o.receipt << (o.replayed ? " (already printed for this key)" : "");
    // A field that is absent or null is left out. A string is printed bare and any other value as
    // its JSON text, so a number prints without quotes.
    for (const char* field : {"fiscal_series", "fiscal_code", "printed_at", "z_number", "buyer_tax_code"}) {
        if (j.contains(field) && !j[field].is_null()) out << ", " << field << " " << (j[field].is_string() ? j[field].get<std::string>() : j[field].dump());
    }
    if (j.contains("drawer")) out << ", in the drawer " << j["drawer"].get<std::string>();
    if (j.contains("report")) out << ", report " << j["report"]["line"].get<std::string>();
    if (j.contains("status_bytes")) out << ", status " << j["status_bytes"].get<std::string>();
    if (j.contains("reply")) out << ", reply " << j["reply"].get<std::string>();
    if (j.contains("printed")) out << (j["printed"].get<bool>() ? ", printed" : ", not printed");
    if (!o.message.empty()) out << ": " << o.message;
    if (!o.state.empty()) out << " (" << o.state << ")";
    out << "\n";
    for (const FieldError& e : o.errors) out << "  " << e.field << ": " << e.message << "\n";
}

}  // namespace

// Options and request words may come in any order. Everything not taken as an option is collected
// into `words`, and the request is read from those words only after the whole command line is
// parsed.
int main(int argc, char** argv) {
    std::optional<std::string> dir;
    double timeoutSeconds = 60;
    bool asJson = false;
    std::optional<std::string> key;
    std::optional<std::string> printer;
    std::optional<std::string> buyerTaxCode;
    TextEncoding encoding = TextEncoding::Guess;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value by advancing i, so the loop does not read
        // it again as a word. It gives nothing when the option is the last argument.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return kExitDone;
        } else if (a == "--version") {
            std::cout << "veltar2000-request " VELTAR_VERSION "\n";
            return kExitDone;
        } else if (a == "--json") {
            asJson = true;
        } else if (a == "--dir") {
            const auto v = value();
            if (!v) return Usage("--dir needs a directory");
            dir = *v;
        } else if (a == "--printer") {
            const auto v = value();
            if (!v) return Usage("--printer needs a printer's name");
            printer = *v;
        } else if (a == "--timeout") {
            const auto v = value();
            // ParseDecimal checks the text's form before std::stod converts the same text. A
            // mantissa of 0 or below refuses "0" and negatives. For example "0.5" parses as
            // mantissa 5 with 1 decimal and waits half a second.
            const auto d = v ? ParseDecimal(*v) : std::nullopt;
            if (!d || d->mantissa <= 0) return Usage("--timeout needs a number of seconds above 0");
            timeoutSeconds = std::stod(*v);
        } else if (a == "--encoding") {
            const auto v = value();
            if (v && *v == "utf-8") {
                encoding = TextEncoding::Utf8;
            } else if (v && *v == "cp1250") {
                encoding = TextEncoding::Cp1250;
            } else if (v && *v == "guess") {
                encoding = TextEncoding::Guess;
            } else {
                return Usage("--encoding takes utf-8, cp1250 or guess");
            }
        } else if (a == "--key") {
            const auto v = value();
            if (!v || !Journal::ValidKey(*v)) return Usage("--key needs 1 to 128 visible ASCII characters");
            key = *v;
        } else if (a == "--buyer-tax-code") {
            const auto v = value();
            if (!v) return Usage("--buyer-tax-code needs a tax code");
            buyerTaxCode = *v;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return Usage("unknown option " + a);
        } else {
            words.push_back(a);
        }
    }
    if (words.empty()) return Usage("no request");
    const std::string command = words[0];
    // Counts the arguments after the request word. words is not empty here, so words.size() - 1
    // cannot wrap around.
    const auto args = [&](std::size_t least, std::size_t most) {
        return words.size() - 1 >= least && words.size() - 1 <= most;
    };
    if (key && command != "sale") return Usage("--key is for sales");
    if (printer && dir) return Usage("--dir and --printer name the same thing; give one");
    // The named printer's directory replaces --dir. A printer that has none ends with its error
    // and exit 2, without the usage text.
    if (printer) {
        std::string error;
        dir = PrinterDirectory(*printer, error);
        if (!dir) {
            std::cerr << "veltar2000-request: " << error << "\n";
            return kExitUsage;
        }
    }
    if (buyerTaxCode && command != "sale") return Usage("--buyer-tax-code is for sales");
    if (!dir) {
        std::string error;
        dir = DefaultBridgeDirectory(error);
        if (!dir) {
            std::cerr << "veltar2000-request: " << error << "\n";
            return kExitUsage;
        }
    }

    // A non-empty refusal text means no request is made: it is printed as it is, and the exit code
    // is 2.
    if (const std::string refusal = veltar::safe_file::RootRefusal(
            "veltar2000-request", *dir, "the sales application's account or another member of the group veltar");
        !refusal.empty()) {
        std::cerr << refusal << "\n";
        return kExitUsage;
    }
    Client client(*dir);
    // Converts the seconds, which may have decimals, into the client clock's duration. For example
    // 0.5 becomes half a second.
    const auto timeout = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    Kind kind;
    Checked checked;
    try {
        // Status writes no request file. It reads the bridge's state from its directory and
        // returns right away, so `kind` is never needed for it.
        if (command == "status") {
            if (!args(0, 0)) return Usage("status takes no argument");
            const json s = StatusJson(client.directory());
            if (asJson) {
                std::cout << s.dump() << "\n";
            } else {
                std::cout << "trading: " << s["trading"].get<std::string>() << "\n";
                if (s.contains("bridge")) {
                    // Trading was printed first from the top level, so it is skipped here to avoid
                    // printing it twice.
                    for (const auto& [k, v] : s["bridge"].items()) {
                        if (k != "trading") std::cout << k << ": " << v.get<std::string>() << "\n";
                    }
                }
                if (s.contains("last_error")) {
                    std::cout << "last error: " << s["last_error"]["text"].get<std::string>();
                    if (s["last_error"].contains("time")) std::cout << " (" << s["last_error"]["time"].get<std::string>() << ")";
                    std::cout << "\n";
                }
                for (const auto& w : s["waiting"]) std::cout << "waiting: " << w.get<std::string>() << "\n";
            }
            return s["trading"] == "off" ? kExitTradingOff : kExitDone;
        } else if (command == "sale") {
            if (!args(1, 1)) return Usage("sale takes one file");
            kind = Kind::Sale;
            const auto input = ReadInput(words[1]);
            if (!input) return Usage("cannot read " + words[1]);
            // The first character that is not blank picks the format. For example "
            // {\"lines\":...}" is read as JSON, and anything else as the tab-separated VANZARI.TXT
            // form. --encoding is used only by the native branch.
            const std::size_t first = input->find_first_not_of(" \t\r\n");
            if (first != std::string::npos && (*input)[first] == '{') {
                std::string body = *input;
                if (buyerTaxCode) {
                    // The option joins the body as its field; both at once is a mistake.
                    json j = json::parse(body, nullptr, false);
                    if (j.is_object() && j.contains("buyer_tax_code")) {
                        return Usage("the sale's JSON has buyer_tax_code already; leave out --buyer-tax-code");
                    }
                    if (j.is_object()) {
                        j["buyer_tax_code"] = *buyerTaxCode;
                        body = j.dump();
                    }
                }
                ParsedRequest parsed = ParseJsonRequest(kind, body, client.units());
                checked.files = std::move(parsed.files);
                checked.errors = std::move(parsed.errors);
            } else {
                std::vector<FieldError> errors;
                // ParseNativeSale fills `errors` when it fails. A parsed sale gets the option's
                // tax code and is then checked as a whole by CheckSale.
                if (auto sale = ParseNativeSale(*input, errors, encoding)) {
                    sale->buyerTaxCode = buyerTaxCode;
                    checked = CheckSale(*sale, client.units());
                } else {
                    checked.errors = errors;
                }
            }
        } else if (command == "x-report" || command == "z-report" || command == "drawer") {
            if (!args(0, 0)) return Usage(command + " takes no argument");
            kind = command == "x-report" ? Kind::ReportX : command == "z-report" ? Kind::ReportZ : Kind::Drawer;
            checked = kind == Kind::ReportX ? CheckReportX() : kind == Kind::ReportZ ? CheckReportZ() : CheckDrawer();
        } else if (command == "cash") {
            if (!args(1, 1)) return Usage("cash takes one amount");
            kind = Kind::Cash;
            // A sign is allowed, so "-150.50" parses as mantissa -15050 with 2 decimals. Range and
            // decimal rules are left to CheckCash.
            const auto amount = ParseDecimal(words[1]);
            if (!amount) return Usage("cash: '" + words[1] + "' is not a number");
            checked = CheckCash(*amount, client.units());
        } else if (command == "display") {
            if (!args(1, 1)) return Usage("display takes one text (quote it)");
            kind = Kind::Display;
            checked = CheckDisplay(words[1]);
        } else if (command == "function") {
            if (!args(1, 2)) return Usage("function takes a code and, for 16, a text");
            kind = Kind::Function;
            std::string code = words[1];
            std::optional<std::string> parameter;
            // Accepts "16,TEXT" as one word as well as the code and the text as two words. A third
            // word replaces the text after the comma. For example "16,Hello" gives code "16" and
            // parameter "Hello".
            if (const auto comma = code.find(','); comma != std::string::npos) {
                parameter = code.substr(comma + 1);
                code = code.substr(0, comma);
            }
            if (words.size() == 3) parameter = words[2];
            const auto number = ParseDecimal(code);
            // ParseDecimal normalises, so "2.0" becomes 2 with no decimals and is accepted. The
            // whole range 0 to 255 is only a first filter: CheckFunction narrows it to the listed
            // codes.
            if (!number || number->decimals != 0 || number->mantissa < 0 || number->mantissa > 255) {
                return Usage("function: '" + code + "' is not a function code");
            }
            checked = CheckFunction(static_cast<int>(number->mantissa), parameter);
        } else if (command == "periodic-report") {
            // Two or three arguments, and a third may only be the word "detailed".
            if (!args(2, 3) || (words.size() == 4 && words[3] != "detailed")) {
                return Usage("periodic-report takes FROM TO and optionally 'detailed'");
            }
            kind = Kind::PeriodicReport;
            checked = CheckPeriodicReport(words[1], words[2], words.size() == 4);
        } else if (command == "nonfiscal") {
            if (!args(1, 1)) return Usage("nonfiscal takes one file");
            kind = Kind::NonFiscal;
            const auto input = ReadInput(words[1]);
            if (!input) return Usage("cannot read " + words[1]);
            // With utf-8 forced, the text is taken as it is. With guess, only valid UTF-8 is kept
            // as it is. Any other text is converted from code page 1250.
            const bool utf8 = encoding == TextEncoding::Utf8 ||
                              (encoding == TextEncoding::Guess && IsValidUtf8(*input));
            const std::string text = utf8 ? *input : Cp1250ToUtf8(*input);
            std::vector<std::string> lines;
            std::istringstream in(text);
            // getline splits on LF, and a trailing CR is dropped, so CRLF files give the same
            // lines. For example "a\r\nb" gives "a" and "b": a last line without a line end is
            // kept, and a final line end adds no empty line.
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(line);
            }
            checked = CheckNonFiscal(lines);
        } else {
            return Usage("unknown request " + command);
        }
    } catch (const std::exception& failure) {
        std::cerr << "veltar2000-request: " << failure.what() << "\n";
        return kExitRefused;
    }

    // When the checks refused the request, no file was written and the outcome is Invalid with the
    // field errors. A sale goes through client.sale so that the idempotency key is used; every
    // other kind goes through submit.
    Outcome outcome;
    if (!checked.files) {
        outcome.status = Status::Invalid;
        outcome.errors = checked.errors;
        outcome.message = "nothing was written";
    } else if (kind == Kind::Sale) {
        outcome = client.sale(*checked.files, key, timeout);
    } else {
        outcome = client.submit(*checked.files, timeout);
    }
    Print(kind, outcome, asJson);
    return ExitCode(outcome);
}
