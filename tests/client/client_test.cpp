// The client library without the bridge: the exact bytes of every request,
// the checks that refuse a request before anything is written, the code
// page, and the answers told apart from the ones left by earlier requests,
// with a small stand-in for the bridge that acts on the directory.
#include "client.h"
#include "code_page.h"
#include "json_requests.h"
#include "sha256.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <unistd.h>

namespace veltar::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads a decimal literal for the tests. The optional is dereferenced unchecked, so every text
// given here must be one that ParseDecimal accepts.
Decimal D(const char* text) { return *ParseDecimal(text); }

// Flattens companion files into one string, each written as name, colon and bytes with no
// separator between files. A case with no companions therefore compares equal to the empty string.
std::string Join(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string all;
    for (const auto& [name, bytes] : files) all += name + ":" + bytes;
    return all;
}

// ---------------------------------------------------------------- requests

struct BytesCase {
    const char* what;
    // Builds the files for one request. The check must accept it, since the loop asserts that
    // files are present before comparing any bytes.
    std::function<Checked()> check;
    // The expected bytes of the main request file. For the described sale this is left empty,
    // because that case is not compared here.
    std::string request;
    std::string companions;
};

// The whole sale, totalled as the printer will: what it would refuse to
// total is refused here, naming the field, and nothing is written.
TEST(RequestChecks, ASaleThePrinterCouldNotTotalIsRefusedNamingTheField) {
    // The base sale is one line of 2 × 10 in group B, so group B totals 20 before each case adds
    // its extra lines and adjustments. An empty field marks a case that must be accepted.
    const struct {
        const char* name;
        std::vector<Adjustment> adjustments;
        std::vector<SaleLine> extra;
        std::string field;
        std::string message;
    } cases[] = {
        {"discount on an empty group", {{true, D("-5"), "A"}}, {}, "adjustments[0].vat",
         "group A has no sale to discount"},
        {"negative group", {{false, D("-30"), "B"}}, {{"Paine", D("1"), D("50"), "A", {}}},
         "adjustments[0].value", "group B would total -10, below 0"},
        {"negative subtotal", {}, {{"Retur", D("-3"), D("10"), "B", {}}}, "lines",
         "the subtotal would be -10, below 0"},
        {"a group total of exactly 0 is taken", {{false, D("-20"), "B"}}, {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sale sale;
        sale.lines = {{"Apa", D("2"), D("10"), "B", {}}};
        sale.lines.insert(sale.lines.end(), c.extra.begin(), c.extra.end());
        sale.adjustments = c.adjustments;
        // Traced: a −30 value adjustment on B gives 20 − 30 = −10, and it is reported on the
        // adjustment even though the extra A line keeps the subtotal at 70. A return line of −3 ×
        // 10 takes the subtotal to 20 − 30 = −10, reported on "lines". An adjustment of −20 on B
        // leaves exactly 0, which passes.
        const Checked checked = CheckSale(sale, {1});
        // Only the presence of files is checked for the accepted case; its bytes are covered
        // elsewhere.
        if (c.field.empty()) {
            EXPECT_TRUE(checked.files);
            continue;
        }
        ASSERT_FALSE(checked.files);
        // Each refused sale breaks one rule, and exactly one error must come back for it.
        ASSERT_EQ(checked.errors.size(), 1u);
        EXPECT_EQ(checked.errors[0].field, c.field);
        EXPECT_EQ(checked.errors[0].message, c.message);
    }
}

// The expected bytes show the layout. Each sale line is name, quantity, price, group and an
// optional percent, each field followed by a TAB, with CRLF ending the line. The flag-true
// adjustment is written with ',' and the flag-false one with ':'. All payments share one '$' line.
// Quantities appear in the general number format, so 0.450 becomes 0.45, and the lowercase mode
// "a" comes out as "A".
TEST(RequestBytes, EveryRequestIsWrittenAsTheBridgeReadsIt) {
    Sale sale;
    sale.lines = {{"Lapte 1L", D("2"), D("25000"), "B", {}},
                  {"Br\xC3\xA2nz\xC4\x83 telemea", D("0.450"), D("120000"), "B", D("-10")},
                  {"Sticla returnata", D("-1"), D("5000"), "B", {}}};
    sale.adjustments = {{true, D("-5"), "B"}, {false, D("-1000"), "B"}};
    sale.payments = {{"a", D("100000")}, {"C", D("50000")}};
    // Copies the sale and adds a two-line description whose second line is empty. It appears as
    // companion DESCRIERE.TXT, with the empty line kept as a bare CRLF.
    Sale described = sale;
    described.description = {"RAND 1", ""};
    // Checked with {10000} instead of {1}; its three price decimals and its 99.99 percent are
    // written exactly as given.
    Sale newLei;
    newLei.lines = {{"Paine", D("1.5"), D("2.505"), "A", D("99.99")}};
    newLei.payments = {{"N", D("10.25")}};
    const BytesCase cases[] = {
        {"sale", [&] { return CheckSale(sale, {1}); },
         "Lapte 1L\t2\t25000\tB\t\r\n"
         "Br\xE2nz\xE3 telemea\t0.45\t120000\tB\t-10\t\r\n"
         "Sticla returnata\t-1\t5000\tB\t\r\n"
         "%\t,\t-5\tB\t\r\n"
         "%\t:\t-1000\tB\t\r\n"
         "$\tA\t100000\tC\t50000\t\r\n",
         ""},
        {"sale with description", [&] { return CheckSale(described, {1}); }, "", "DESCRIERE.TXT:RAND 1\r\n\r\n"},
        {"sale in new lei", [&] { return CheckSale(newLei, {10000}); }, "Paine\t1.5\t2.505\tA\t99.99\t\r\n$\tN\t10.25\t\r\n", ""},
        {"cash out", [] { return CheckCash(D("-150.50")); }, "-150.5\r\n", ""},
        {"cash in whole old lei", [] { return CheckCash(D("150.00"), {1, 0}); }, "150\r\n", ""},
        {"cash in old lei beyond new lei's range", [] { return CheckCash(D("4294967295"), {1, 0}); }, "4294967295\r\n", ""},
        {"display", [] { return CheckDisplay("Bun\xC4\x83 ziua"); }, "Bun\xE3 ziua\r\n", ""},
        {"function 16", [] { return CheckFunction(16, std::string(" Salut ")); }, "16,Salut\r\n", ""},
        {"function 14", [] { return CheckFunction(14, std::nullopt); }, "14\r\n", ""},
        {"non-fiscal", [] { return CheckNonFiscal({"TEST", "", "Linia 3"}); }, "TEST\r\n\r\nLinia 3\r\n", ""},
        {"x report", [] { return CheckReportX(); }, "", ""},
        {"drawer", [] { return CheckDrawer(); }, "", ""},
    };
    // A case whose request bytes are empty, like the report and the drawer, must still produce
    // files, with an empty main file.
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Checked checked = c.check();
        // On failure, prints the first error so that a refused case shows which field stopped it.
        ASSERT_TRUE(checked.files) << (checked.errors.empty() ? "" : checked.errors[0].field + ": " + checked.errors[0].message);
        // The described sale writes the same request as the plain one, so only its companion file
        // is compared.
        if (std::string(c.what) != "sale with description") {
            EXPECT_EQ(checked.files->request, c.request);
        }
        EXPECT_EQ(Join(checked.files->companions), c.companions);
    }
}

struct RefusalCase {
    const char* what;
    std::function<Checked()> check;
    const char* field;
    // Matched as a substring of the first error's message, so only its telling part needs spelling
    // out.
    const char* message;
};

// Wraps one line in an otherwise empty sale, with no payments, adjustments or description.
Sale OneLine(SaleLine line) {
    Sale s;
    s.lines = {line};
    return s;
}

TEST(RequestChecks, RefusedFieldsAreNamedAndNothingIsMade) {
    const SaleLine good{"Paine", D("1"), D("300"), "A", {}};
    // Copies the valid line, applies one change and wraps it, so each line case differs from an
    // accepted sale in a single field.
    const auto with = [&](auto change) {
        SaleLine l = good;
        change(l);
        return OneLine(l);
    };
    Sale payments = OneLine(good);
    // Only errors[0] is compared, and it must name the first payment's mode "X".
    payments.payments = {{"X", D("10")}, {"C", D("0")}};
    Sale adjustments = OneLine(good);
    // The −100.5 percent lies outside −100 to 100. The second adjustment's group F is also
    // invalid, but only the first error is compared.
    adjustments.adjustments = {{true, D("-100.5"), "A"}, {false, D("10"), "F"}};
    Sale description = OneLine(good);
    // Twelve description lines, one more than the 11 the message names.
    description.description.assign(12, "x");
    const RefusalCase cases[] = {
        {"no lines", [] { return CheckSale(Sale{}, {1}); }, "lines", "at least one line"},
        {"name too long", [&] { return CheckSale(with([](SaleLine& l) { l.name = std::string(41, 'a'); }), {1}); }, "lines[0].name", "at most 40"},
        {"name empty", [&] { return CheckSale(with([](SaleLine& l) { l.name = "   "; }), {1}); }, "lines[0].name", "empty"},
        {"name with TAB", [&] { return CheckSale(with([](SaleLine& l) { l.name = "a\tb"; }), {1}); }, "lines[0].name", "control"},
        {"name as payment line", [&] { return CheckSale(with([](SaleLine& l) { l.name = "$ card"; }), {1}); }, "lines[0].name", "'$'"},
        {"name outside the code page", [&] { return CheckSale(with([](SaleLine& l) { l.name = "Ж"; }), {1}); }, "lines[0].name", "U+0416"},
        {"quantity 0", [&] { return CheckSale(with([](SaleLine& l) { l.quantity = {}; }), {1}); }, "lines[0].quantity", "not be 0"},
        {"quantity 4 decimals", [&] { return CheckSale(with([](SaleLine& l) { l.quantity = D("1.2345"); }), {1}); }, "lines[0].quantity", "3 decimals"},
        {"quantity too large", [&] { return CheckSale(with([](SaleLine& l) { l.quantity = D("100000"); }), {1}); }, "lines[0].quantity", "out of range"},
        {"price decimals lost in old lei", [&] { return CheckSale(with([](SaleLine& l) { l.price = D("6.5"); }), {1}); }, "lines[0].price", "whole number"},
        {"price beyond 4 bytes", [&] { return CheckSale(with([](SaleLine& l) { l.price = D("4294967296"); }), {1}); }, "lines[0].price", "out of range"},
        {"price beyond 4 bytes in new lei", [&] { return CheckSale(with([](SaleLine& l) { l.price = D("429496.73"); }), {10000}); }, "lines[0].price", "out of range"},
        {"negative price", [&] { return CheckSale(with([](SaleLine& l) { l.price = D("-1"); }), {1}); }, "lines[0].price", "negative"},
        {"VAT group", [&] { return CheckSale(with([](SaleLine& l) { l.vat = "a"; }), {1}); }, "lines[0].vat", "A, B, C, D, E"},
        {"line percent", [&] { return CheckSale(with([](SaleLine& l) { l.percent = D("100"); }), {1}); }, "lines[0].percent", "99.99"},
        {"payment mode", [&] { return CheckSale(payments, {1}); }, "payments[0].mode", "C, A, E, N"},
        {"adjustment percent", [&] { return CheckSale(adjustments, {1}); }, "adjustments[0].value", "from -100 to 100"},
        {"description lines", [&] { return CheckSale(description, {1}); }, "description", "11 lines"},
        {"cash decimals", [] { return CheckCash(D("1.005")); }, "amount", "2 decimals"},
        {"cash too large", [] { return CheckCash(D("429496.73")); }, "amount", "out of range"},
        // The printer would cut 150.50 to 150 and the answer would say the cash moved.
        {"cash decimals in old lei", [] { return CheckCash(D("150.50"), {1, 0}); }, "amount", "whole lei"},
        {"cash far decimals in old lei", [] { return CheckCash(D("1.00001"), {1, 0}); }, "amount", "whole lei"},
        {"cash too large in old lei", [] { return CheckCash(D("4294967296"), {1, 0}); }, "amount", "out of range"},
        {"display too long", [] { return CheckDisplay(std::string(41, 'x')); }, "text", "at most 40"},
        {"display line end", [] { return CheckDisplay("a\r\nb"); }, "text", "control"},
        {"function unknown", [] { return CheckFunction(99, std::nullopt); }, "code", "2, 14, 16"},
        {"function parameter", [] { return CheckFunction(14, std::string("x")); }, "parameter", "only function 16"},
        {"non-fiscal empty", [] { return CheckNonFiscal({}); }, "lines", "at least one line"},
        {"non-fiscal separator", [] { return CheckNonFiscal({"a", " $ "}); }, "lines[1]", "'$'"},
        {"non-fiscal not UTF-8", [] { return CheckNonFiscal({"\xE2"}); }, "lines[0]", "not valid UTF-8"},
    };
    // Every case must make no files and at least one error, and the first error must name the
    // field.
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Checked checked = c.check();
        EXPECT_FALSE(checked.files);
        ASSERT_FALSE(checked.errors.empty());
        EXPECT_EQ(checked.errors[0].field, c.field);
        EXPECT_NE(checked.errors[0].message.find(c.message), std::string::npos) << checked.errors[0].message;
    }
}

TEST(CodePage, CommaBelowBecomesCedillaAndOtherCharactersAreRefusedByName) {
    // ș ț Ș Ț (comma below) and ş ţ (cedilla), ă â î.
    const Cp1250Text romanian = Utf8ToCp1250("\xC8\x99\xC8\x9B\xC8\x98\xC8\x9A\xC5\x9F\xC5\xA3\xC4\x83\xC3\xA2\xC3\xAE");
    ASSERT_TRUE(romanian.ok());
    // Comma-below and cedilla forms of the same letter give equal bytes, so the conversion cannot
    // be undone back to comma-below.
    EXPECT_EQ(romanian.bytes, "\xBA\xFE\xAA\xDE\xBA\xFE\xE3\xE2\xEE");
    // The reverse conversion turns code-page bytes back into UTF-8.
    EXPECT_EQ(Cp1250ToUtf8("\xBA\xE3\x80"), "\xC5\x9F\xC4\x83\xE2\x82\xAC");  // ş ă €

    const Cp1250Text refused = Utf8ToCp1250("a\xE2\x9C\x93 b \xF0\x9F\x98\x80 \xE2\x9C\x93");  // ✓, 😀, ✓ again
    EXPECT_FALSE(refused.ok());
    // A character refused twice is listed once, so three refused occurrences give two entries.
    ASSERT_EQ(refused.refused.size(), 2u);
    // RefusalText names each refused character by its code point.
    const std::string message = RefusalText(refused);
    EXPECT_NE(message.find("U+2713"), std::string::npos) << message;
    EXPECT_NE(message.find("U+1F600"), std::string::npos) << message;

    // An overlong encoding is flagged as invalid UTF-8 rather than decoded to the character it
    // spells.
    EXPECT_TRUE(Utf8ToCp1250("\xC0\xAF").invalidUtf8);  // an overlong "/"
}

TEST(Numbers, DecimalsAreReadAsWrittenAndWrittenInTheGeneralFormat) {
    const std::pair<const char*, const char*> cases[] = {
        {"0.450", "0.45"}, {"-1", "-1"}, {"1e2", "100"}, {"2.5E-1", "0.25"}, {"007", "7"}, {"-0.0", "0"}};
    // Exponents are expanded, leading zeros and trailing fractional zeros are dropped, and
    // negative zero is written as "0".
    for (const auto& [in, out] : cases) {
        ASSERT_TRUE(ParseDecimal(in)) << in;
        EXPECT_EQ(FormatDecimal(*ParseDecimal(in)), out) << in;
    }
    // Rejected inputs: empty text, a lone sign, two points, trailing letters, a hex prefix, an
    // exponent with no digits or far out of range, and a 20-digit integer.
    for (const char* bad : {"", "-", "1.2.3", "12a", "1e", "99999999999999999999", "0x10", "1e9999"}) {
        EXPECT_FALSE(ParseDecimal(bad)) << bad;
    }
}

TEST(NativeSale, TheExampleFileGivesBackItsOwnBytes) {
    // The example file's directory comes from a compile-time macro. The file is read in binary so
    // that its CRLFs survive.
    std::ifstream in(std::string(VELTAR_EXAMPLES) + "/VANZARI.TXT", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<FieldError> errors;
    const auto sale = ParseNativeSale(bytes, errors);
    // errors[0] is read only when parsing fails, and in that case the parser must have left an
    // error.
    ASSERT_TRUE(sale) << errors[0].field << ": " << errors[0].message;
    const Checked checked = CheckSale(*sale, {1});
    ASSERT_TRUE(checked.files);
    // The same file, in the general number format.
    std::string expected = bytes;
    // The only change expected on the round trip is the quantity rewritten in the general format.
    expected.replace(expected.find("0.450"), 5, "0.45");
    EXPECT_EQ(checked.files->request, expected);

    // Each bad text breaks one rule: a sale line missing its final TAB, a price that is not a
    // number, a payment line missing its final TAB, and an adjustment kind other than ',' or ':'.
    for (const char* bad : {"a\t1\t2\tA\r\n", "a\t1\tx\tA\t\r\n", "a\t1\t2\tA\t\r\n$\tC\t10\r\n", "%\t?\t1\tA\t\r\n"}) {
        errors.clear();
        EXPECT_FALSE(ParseNativeSale(bad, errors)) << bad;
        EXPECT_FALSE(errors.empty());
    }
}

// The malformed flag separates shape errors from value errors. Shape errors are unreadable JSON,
// wrong types, and unknown or missing fields. A price of 2.5 is well formed but refused under {1},
// the same value rule CheckSale applies.
TEST(JsonRequests, ShapeErrorsNameTheFieldAndValueErrorsAreKeptApart) {
    struct Case {
        Kind kind;
        const char* body;
        bool malformed;
        const char* field;
    };
    const Case cases[] = {
        {Kind::Sale, "{", true, "body"},
        {Kind::Sale, "[]", true, "body"},
        {Kind::Sale, "{}", true, "lines"},
        {Kind::Sale, R"({"lines":[{"name":"a","quantity":1,"price":2,"vat":"A","colour":1}]})", true, "lines[0].colour"},
        {Kind::Sale, R"({"lines":[{"name":"a","quantity":"1","price":2,"vat":"A"}]})", true, "lines[0].quantity"},
        {Kind::Sale, R"({"lines":{}})", true, "lines"},
        {Kind::Sale, R"({"lines":[{"name":"a","quantity":1,"price":2,"vat":"A"}],"payments":[{"mode":"C"}]})", true, "payments[0].amount"},
        {Kind::Sale, R"({"lines":[{"name":"a","quantity":1,"price":2,"vat":"A"}],"adjustments":[{"kind":"%","value":1}]})", true, "adjustments[0].kind"},
        {Kind::Sale, R"({"lines":[{"name":"a","quantity":1,"price":2.5,"vat":"A"}]})", false, "lines[0].price"},
        {Kind::Cash, R"({"amount":null})", true, "amount"},
        {Kind::Cash, R"({"amount":1e999})", true, "body"},
        {Kind::ReportX, R"({"now":true})", true, "now"},
        {Kind::Function, R"({"code":1.5})", true, "code"},
        {Kind::NonFiscal, R"({"lines":["a",3]})", true, "lines[1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Every case must fail without files, whichever kind of error it is.
        const ParsedRequest parsed = ParseJsonRequest(c.kind, c.body, {1});
        EXPECT_FALSE(parsed.files);
        EXPECT_EQ(parsed.malformed, c.malformed);
        ASSERT_FALSE(parsed.errors.empty());
        EXPECT_EQ(parsed.errors[0].field, c.field);
    }
    // A valid body goes through conversion to code-page bytes and the general number format.
    const ParsedRequest ok = ParseJsonRequest(
        Kind::Sale, R"({"lines":[{"name":"Apă","quantity":0.45,"price":3,"vat":"A"}],"payments":[{"mode":"C","amount":10}]})", {1});
    ASSERT_TRUE(ok.files);
    EXPECT_EQ(ok.files->request, "Ap\xE3\t0.45\t3\tA\t\r\n$\tC\t10\t\r\n");
    // A Z report takes no fields, so even an empty body yields files.
    EXPECT_TRUE(ParseJsonRequest(Kind::ReportZ, "", {1}).files);
}

TEST(Sha256, KnownDigests) {
    // Two widely published test vectors: the empty input and "abc".
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // For 1000 bytes the input spans many 64-byte blocks; the first 16 hex digits are compared.
    EXPECT_EQ(Sha256Hex(std::string(1000, 'a')).substr(0, 16), "41edece42d63e8d9");
}

// ------------------------------------------------- the directory and answers

class Directory : public ::testing::Test {
protected:
    // Each test gets its own new directory under /tmp, removed again in TearDown.
    void SetUp() override {
        char templ[] = "/tmp/veltar-client-XXXXXX";
        path_ = ::mkdtemp(templ);
    }
    void TearDown() override {
        // stop_ is set and the bridge thread joined before the directory goes, so the thread never
        // polls a deleted path.
        stop_ = true;
        if (bridge_.joinable()) bridge_.join();
        fs::remove_all(path_);
    }
    void put(const std::string& name, const std::string& bytes) {
        // Overwrites in place. An existing file is truncated and keeps its identity, unlike with
        // replace below.
        std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
    }
    // Replaced the way the bridge replaces an answer: a new file.
    void replace(const std::string& name, const std::string& bytes) {
        // Writing under another name and then renaming makes the answer appear whole and as a new
        // file. The client can tell it from the old one even when the text is equal.
        put(name + ".new", bytes);
        fs::rename(path_ + "/" + name + ".new", path_ + "/" + name);
    }
    bool exists(const std::string& name) const { return fs::exists(path_ + "/" + name); }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ + "/" + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // A stand-in for the bridge: each time `request` appears, `act` runs.
    void bridge(const std::string& request, std::function<void()> act) {
        // Polls every 5 ms until stop_. taken_ counts each sighting of the request, so act must
        // remove the request, or the same drop is counted again on the next poll.
        bridge_ = std::thread([this, request, act] {
            while (!stop_) {
                if (exists(request)) {
                    ++taken_;
                    act();
                }
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    // Builds a valid one-line sale. Passing another name gives a different request body, which the
    // idempotency tests reuse under an existing key.
    RequestFiles sale(const char* name = "Paine") {
        Sale s;
        s.lines = {{name, D("1"), D("300"), "A", {}}};
        return *CheckSale(s, {1}).files;
    }

    std::string path_;
    std::thread bridge_;
    std::atomic<bool> stop_{false};
    // The number of requests the bridge thread acted on, read by tests to prove how many drops
    // happened.
    std::atomic<int> taken_{0};
};

TEST_F(Directory, AStaleBonIsNeverTakenForANewSale) {
    put("BON.TXT", " 5\t\r\n");
    put("ERR.TXT", "an old error\r\n");
    // The request goes without an answer: the old number is not this sale's.
    bridge("VANZARI.TXT", [this] { fs::remove(path_ + "/VANZARI.TXT"); });
    Client client(path_);
    const Outcome o = client.sale(sale(), std::nullopt, 5s);
    EXPECT_EQ(o.status, Status::Refused);
    EXPECT_FALSE(o.receipt);
    EXPECT_NE(o.message.find("not printed"), std::string::npos) << o.message;
}

TEST_F(Directory, ANewBonWithTheSameTextIsStillTheNewAnswer) {
    put("BON.TXT", " 6\t\r\n");
    bridge("VANZARI.TXT", [this] {
        // Same text, new file: the answer is recognised by the file being replaced, not by its
        // content changing.
        replace("BON.TXT", " 6\t\r\n");
        fs::remove(path_ + "/VANZARI.TXT");
    });
    Client client(path_);
    const Outcome o = client.sale(sale(), std::nullopt, 5s);
    ASSERT_EQ(o.status, Status::Done) << o.message;
    EXPECT_EQ(o.receipt, 6);
}

TEST_F(Directory, AnOldErrorIsNotThisRequestsAndANewOneIs) {
    put("ERR.TXT", "an old error\r\n");
    bool fail = false;
    // The first report leaves ERR.TXT untouched, so the old error must not fail it; the second run
    // replaces ERR.TXT. fail is set only between the two submits.
    bridge("RAPX.TXT", [&] {
        if (fail) replace("ERR.TXT", "Imprimanta nu r\xE3spunde\r\n");
        fs::remove(path_ + "/RAPX.TXT");
    });
    Client client(path_);
    EXPECT_EQ(client.submit(*CheckReportX().files, 5s).status, Status::Done);
    fail = true;
    const Outcome o = client.submit(*CheckReportX().files, 5s);
    EXPECT_EQ(o.status, Status::Refused);
    // The message comes back converted from the code page to UTF-8, with its CRLF removed.
    EXPECT_EQ(o.message, "Imprimanta nu r\xC4\x83spunde");
}

TEST_F(Directory, TheCashAnswerWrittenAfterTheRequestWentIsWaitedFor) {
    put("RSPSUME.TXT", " 10 \r\n");
    // The request disappears 50 ms before the answer is replaced. The client must keep waiting
    // after its request is taken instead of reading the old " 10 ".
    bridge("SUME.TXT", [this] {
        fs::remove(path_ + "/SUME.TXT");
        std::this_thread::sleep_for(50ms);
        replace("RSPSUME.TXT", " 160.5 \r\n");
    });
    Client client(path_);
    const Outcome o = client.submit(*CheckCash(D("150.5")).files, 5s);
    ASSERT_EQ(o.status, Status::Done);
    // The drawer amount is given as text, trimmed of the spaces around it in the answer.
    EXPECT_EQ(OutcomeJson(Kind::Cash, o)["drawer"], "160.5");
}

TEST_F(Directory, WithoutTheBridgeTheRequestTimesOutAndStaysPending) {
    Client client(path_);
    // Nothing takes the request. After 200 ms the client gives up, but it leaves SERTAR.TXT in
    // place and marks the outcome pending.
    const Outcome o = client.submit(*CheckDrawer().files, 200ms);
    EXPECT_EQ(o.status, Status::TimedOut);
    EXPECT_TRUE(o.pending);
    EXPECT_TRUE(exists("SERTAR.TXT"));
    // The next one of the same kind waits behind it and writes nothing: it
    // is not pending, it may be sent again.
    put("SERTAR.TXT", "mine\r\n");
    const Outcome next = client.submit(*CheckDrawer().files, 200ms);
    EXPECT_EQ(next.status, Status::Busy);
    EXPECT_FALSE(next.pending);
    // The other request's bytes stay exactly as written.
    EXPECT_EQ(read("SERTAR.TXT"), "mine\r\n");
}

// While a request waits in the directory the client watches the bridge: a
// refusal of it, or trading going off (the bridge ending), is answered at
// once, and the client takes its own request back so nothing prints later.
TEST_F(Directory, ARefusalOrTradingOffWhileWaitingIsAnsweredAtOnce) {
    // Each case starts from trading=on. The thread changes STARE.TXT only after the client's
    // request appears.
    const struct {
        const char* name;
        std::string status;  // STARE.TXT written once the request is in
        bool writeError;
        Status expected;
        std::string message;
    } cases[] = {
        {"refused", "trading=on\r\nrefused_request=SERTAR.TXT\r\n", true, Status::Refused, "Eroare Tranzactie: x"},
        {"bridge ended", "trading=off\r\ntrading_reason=Programul VELTAR2000 este inchis.\r\n", false,
         Status::TradingOff, "Programul VELTAR2000 este inchis."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("STARE.TXT", "trading=on\r\n");
        std::thread bridge([&] {
            // Waits at most 200 × 5 ms = 1 s for the client's request before writing the new
            // status.
            for (int i = 0; i < 200 && !exists("SERTAR.TXT"); ++i) std::this_thread::sleep_for(5ms);
            if (c.writeError) put("ERR.TXT", "Eroare Tranzactie: x\r\n");
            put("STARE.TXT", c.status);
        });
        Client client(path_);
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = client.submit(*CheckDrawer().files, 30s);
        bridge.join();
        // With a 30 s deadline, finishing under 2 s shows that the client reacted to STARE.TXT and
        // not to its timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_EQ(o.status, c.expected);
        EXPECT_EQ(o.message, c.message);
        // The request has been taken back, which also leaves the directory clean for the next
        // case, since both cases share it.
        EXPECT_FALSE(exists("SERTAR.TXT"));
    }
}

// A client killed at the rename leaves its temporary file: the next client
// removes it when its process is gone, and leaves anything else alone.
TEST_F(Directory, LeftoverTemporaryFilesOfAGoneClientAreRemovedAtStart) {
    const std::string alive = std::to_string(getpid());
    const std::string gone = "4194305";  // above the largest pid a kernel can give
    put(".VANZARI.TXT." + gone + ".3.tmp", "x");
    put(".withdrawn." + gone + ".SERTAR.TXT", "x");
    put(".VANZARI.TXT." + alive + ".4.tmp", "x");
    put(".OTHER.TXT." + gone + ".1.tmp", "x");
    // The cleanup runs in the constructor. A leftover of a running pid is kept, and so is a name
    // that is not one of the client's requests, even for a gone pid.
    Client client(path_);
    EXPECT_FALSE(exists(".VANZARI.TXT." + gone + ".3.tmp"));
    EXPECT_FALSE(exists(".withdrawn." + gone + ".SERTAR.TXT"));
    EXPECT_TRUE(exists(".VANZARI.TXT." + alive + ".4.tmp"));
    EXPECT_TRUE(exists(".OTHER.TXT." + gone + ".1.tmp"));
}

// Behind a sale that waits (its client holds the turn), a sale when trading
// goes off is answered at once, not at its deadline; while trading runs it
// is busy at its deadline, with nothing written.
TEST_F(Directory, BehindAWaitingSaleTradingOffIsAnsweredAtOnceAndOtherwiseBusy) {
    // Holding this lock plays a client that already has the turn for sales, with its VANZARI.TXT
    // in the directory.
    BridgeDirectory dir(path_);
    DirectoryLock first(dir, "Client-VANZARI.TXT.lock");
    ASSERT_TRUE(first.acquire(Clock::now() + 1s));
    put("VANZARI.TXT", "A\t1\t1\tA\t\r\n");
    put("STARE.TXT", "trading=on\r\n");
    Client client(path_);
    // With trading on, this sale waits its full 500 ms and returns Busy, not pending, because it
    // wrote nothing.
    const Outcome busy = client.sale(sale(), std::string("key-b"), 500ms);
    EXPECT_EQ(busy.status, Status::Busy);
    EXPECT_FALSE(busy.pending);
    EXPECT_EQ(read("VANZARI.TXT"), "A\t1\t1\tA\t\r\n");

    std::thread off([&] {
        std::this_thread::sleep_for(200ms);
        // Trading goes off 200 ms into a wait with a 30 s deadline.
        put("STARE.TXT", "trading=off\r\ntrading_reason=Programul VELTAR2000 este inchis.\r\n");
    });
    const auto start = Clock::now();
    const Outcome o = client.sale(sale(), std::string("key-b"), 30s);
    off.join();
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(o.status, Status::TradingOff);
    // The waiting client's request stays untouched both times.
    EXPECT_EQ(read("VANZARI.TXT"), "A\t1\t1\tA\t\r\n");
}

TEST_F(Directory, TradingOffRefusesBeforeAnythingIsWritten) {
    // A version line next to the trading keys does not stop the state and reason from being read.
    put("STARE.TXT", "version=1\r\ntrading=off\r\ntrading_reason=Au trecut 24 de ore\r\n");
    Client client(path_);
    const Outcome o = client.sale(sale(), std::nullopt, 1s);
    EXPECT_EQ(o.status, Status::TradingOff);
    EXPECT_EQ(o.message, "Au trecut 24 de ore");
    EXPECT_FALSE(exists("VANZARI.TXT"));
    put("STARE.TXT", "trading=on\r\n");
    // The same client sees trading back on once STARE.TXT changes.
    EXPECT_FALSE(client.tradingOff());
}

TEST_F(Directory, AStaleDescriptionIsNotPrintedOnANewSale) {
    // Lowercase name: the check passes only if the client removes the leftover under either
    // spelling before dropping the sale.
    put("descriere.txt", "left over\r\n");
    // Starts true, so the test fails if the bridge never acts.
    bool sawDescription = true;
    bridge("VANZARI.TXT", [&] {
        sawDescription = exists("descriere.txt") || exists("DESCRIERE.TXT");
        replace("BON.TXT", " 1\t\r\n");
        fs::remove(path_ + "/VANZARI.TXT");
    });
    Client client(path_);
    ASSERT_EQ(client.sale(sale(), std::nullopt, 5s).status, Status::Done);
    EXPECT_FALSE(sawDescription);
}

// ------------------------------------------------------------- idempotency

TEST_F(Directory, TheSameKeyPrintsOnceAlsoAfterARestartAndRefusesAnotherBody) {
    // Each drop the bridge takes gets the next number, starting at 41.
    std::atomic<int> number{40};
    bridge("VANZARI.TXT", [&] {
        replace("BON.TXT", " " + std::to_string(++number) + "\t\r\n");
        fs::remove(path_ + "/VANZARI.TXT");
    });
    {
        Client client(path_);
        const Outcome first = client.sale(sale(), "k-1", 5s);
        ASSERT_EQ(first.status, Status::Done) << first.message;
        EXPECT_EQ(first.receipt, 41);
        // The replay answers from the journal without a second drop, as taken_ confirms at the
        // end.
        const Outcome again = client.sale(sale(), "k-1", 5s);
        EXPECT_EQ(again.receipt, 41);
        EXPECT_TRUE(again.replayed);
    }
    // A new client reads the same journal from the directory, so the key survives the restart.
    Client restarted(path_);
    const Outcome after = restarted.sale(sale(), "k-1", 5s);
    EXPECT_EQ(after.receipt, 41);
    EXPECT_TRUE(after.replayed);
    // The same key with another body is a conflict. A new key prints and gets 42.
    EXPECT_EQ(restarted.sale(sale("Lapte"), "k-1", 5s).status, Status::Conflict);
    EXPECT_EQ(restarted.sale(sale("Lapte"), "k-2", 5s).receipt, 42);
    // Only two drops reached the bridge: one for k-1 and one for k-2.
    EXPECT_EQ(taken_, 2);
}

TEST_F(Directory, ACallerThatDiedAfterTheDropIsAnsweredFromTheNextBonWithoutPrintingAgain) {
    // The journal of a caller killed after it dropped the sale: the request
    // is in the directory and no answer was recorded.
    put("BON.TXT", " 7\t\r\n");
    // Both clients send the same files, so the fingerprint recorded by the first matches the
    // retry.
    const RequestFiles files = sale();
    {
        Client dying(path_);
        const Outcome o = dying.sale(files, "k-died", 100ms);  // no bridge yet
        ASSERT_EQ(o.status, Status::TimedOut);
        ASSERT_TRUE(o.pending);
    }
    // The bridge starts only after the dying client is gone, so the request that client left is
    // taken now.
    bridge("VANZARI.TXT", [&] {
        replace("BON.TXT", " 8\t\r\n");
        fs::remove(path_ + "/VANZARI.TXT");
    });
    Client retry(path_);
    // The retry finds its request still in the directory and waits for the next BON.TXT instead of
    // dropping again. The one drop gives receipt 8.
    const Outcome o = retry.sale(files, "k-died", 5s);
    ASSERT_EQ(o.status, Status::Done) << o.message;
    EXPECT_EQ(o.receipt, 8);
    EXPECT_EQ(taken_, 1);
}

TEST_F(Directory, ADropThatNeverHappenedIsDroppedOnTheRetry) {
    // The journal says dropped, but the caller died before the rename: no
    // request, BON.TXT unchanged.
    put("BON.TXT", " 3\t\r\n");
    const RequestFiles files = sale();
    BridgeDirectory dir(path_);
    Journal journal(dir, 30);
    // The fingerprint as the client makes it for a sale without description.
    const std::string fingerprint = Sha256Hex(std::string(RequestFileName(Kind::Sale)) + '\0' + files.request);
    // The record holds the key, the fingerprint, the dropped state and BON.TXT's identity encoded
    // now. BON.TXT stays the same file, so the retry can tell that no answer came.
    journal.record({"k-torn", fingerprint, journal_state::kDropped, 0, 0, dir.identify("BON.TXT").encode(), {}});
    bridge("VANZARI.TXT", [&] {
        replace("BON.TXT", " 4\t\r\n");
        fs::remove(path_ + "/VANZARI.TXT");
    });
    Client retry(path_);
    // With no request in the directory and BON.TXT unchanged, the retry drops the sale itself:
    // receipt 4, and not a replay.
    const Outcome o = retry.sale(files, "k-torn", 5s);
    ASSERT_EQ(o.status, Status::Done) << o.message;
    EXPECT_EQ(o.receipt, 4);
    EXPECT_FALSE(o.replayed);
    EXPECT_EQ(taken_, 1);
}

TEST_F(Directory, TheJournalForgetsFinishedKeysAfterItsDaysButNeverAnUnfinishedOne) {
    // Against the 30-day limit, 31 × 86400 s ago is past it and 29 × 86400 s ago is within it.
    const long long now = static_cast<long long>(std::time(nullptr));
    const std::string old = std::to_string(now - 31 * 86400);
    const std::string recent = std::to_string(now - 29 * 86400);
    // Each record is key, fingerprint, state, receipt, time in seconds and a dash, separated by
    // TABs and ended by CRLF.
    put(Journal::kFileName, "old-done\tf\tdone\t5\t" + old + "\t-\r\n" +
                                "old-void\tf\tvoid\t0\t" + old + "\t-\r\n" +
                                "old-dropped\tf\tdropped\t0\t" + old + "\t-\r\n" +
                                "recent-done\tf\tdone\t6\t" + recent + "\t-\r\n" +
                                "torn\tf\tdone\t7\t" + recent);  // no line end: a crash mid-write
    BridgeDirectory dir(path_);
    Journal journal(dir, 30);
    EXPECT_FALSE(journal.find("old-done"));
    EXPECT_FALSE(journal.find("old-void"));
    EXPECT_FALSE(journal.find("torn"));
    // A dropped key is kept however old it is, because its outcome is still open.
    ASSERT_TRUE(journal.find("old-dropped"));
    ASSERT_TRUE(journal.find("recent-done"));
    EXPECT_EQ(journal.find("recent-done")->receipt, 6);
    // Opening the journal rewrites the file without the expired records.
    EXPECT_EQ(read(Journal::kFileName).find("old-done"), std::string::npos);
    // Another process's journal sees the same after the rewrite.
    Journal other(dir, 30);
    EXPECT_TRUE(other.find("recent-done"));
}

TEST_F(Directory, ALineTornByACrashDoesNotSwallowTheNextRecord) {
    // The second record lacks its CRLF. A record appended after it must begin on a line of its
    // own, or the two would merge into one.
    put(Journal::kFileName, "first\tf\tdone\t1\t" + std::to_string(std::time(nullptr)) + "\t-\r\nhalf\tf\tdro");
    BridgeDirectory dir(path_);
    {
        Journal journal(dir, 30);
        journal.record({"next", "f", journal_state::kDropped, 0, 0, "-", {}});
    }
    Journal reopened(dir, 30);
    ASSERT_TRUE(reopened.find("next"));
    EXPECT_EQ(reopened.find("next")->state, journal_state::kDropped);
    EXPECT_TRUE(reopened.find("first"));
    // The torn fragment is not read as a key.
    EXPECT_FALSE(reopened.find("half"));
}

TEST_F(Directory, ConcurrentSalesOfOneKeyPrintOnceAndOfManyKeysEachOnce) {
    std::atomic<int> number{0};
    // Every drop gets a new number, so distinct receipts mean distinct prints.
    bridge("VANZARI.TXT", [&] {
        replace("BON.TXT", " " + std::to_string(++number) + "\t\r\n");
        fs::remove(path_ + "/VANZARI.TXT");
    });
    Client client(path_);
    std::vector<std::thread> threads;
    std::vector<Outcome> same(6), many(6);
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            // A retry that finds its key in progress tries again, as a caller would.
            for (;;) {
                // A same-key call can be answered InProgress while another call holds that key, so
                // these threads retry until they get a final outcome.
                same[static_cast<std::size_t>(i)] = client.sale(sale(), "one", 10s);
                if (same[static_cast<std::size_t>(i)].status != Status::InProgress) break;
                std::this_thread::sleep_for(10ms);
            }
        });
        // Each of these threads has its own key, so each must print once.
        threads.emplace_back([&, i] { many[static_cast<std::size_t>(i)] = client.sale(sale(), "many-" + std::to_string(i), 10s); });
    }
    for (auto& t : threads) t.join();
    std::set<long long> receipts;
    for (const Outcome& o : many) {
        ASSERT_EQ(o.status, Status::Done) << o.message;
        receipts.insert(*o.receipt);
    }
    // Six keys gave six different receipts.
    EXPECT_EQ(receipts.size(), 6u);
    const long long one = *same[0].receipt;
    for (const Outcome& o : same) EXPECT_EQ(o.receipt, one);
    // Six distinct keys plus one print for "one" make seven drops.
    EXPECT_EQ(taken_, 7);
}

}  // namespace
}  // namespace veltar::client
