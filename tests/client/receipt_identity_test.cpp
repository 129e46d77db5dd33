// The buyer's tax code and the receipt's identity as the clients see them:
// the one check the bridge applies too, a code refused by field before
// anything is written, the identity taken only when it answers this very
// sale, and given again from the journal on a replay.
#include "client.h"
#include "json_requests.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace veltar::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(BuyerTaxCode, RomanianCodesWithTheirControlDigit) {
    // Accepted codes are trimmed, lose their inner spaces and have a lowercase prefix raised, as
    // the spaced lowercase case shows. The prefix is kept only when it was given, and two to ten
    // digits must follow it, with no leading zero.
    const struct {
        const char* text;
        TaxCodeFault fault;
        const char* code;  // normalized, when it passes
    } cases[] = {
        {"14399840", TaxCodeFault::None, "14399840"},
        {"RO14399840", TaxCodeFault::None, "RO14399840"},
        {"  ro 18547290 ", TaxCodeFault::None, "RO18547290"},
        {"27", TaxCodeFault::None, "27"},                  // the shortest: 2 digits
        {"1234567897", TaxCodeFault::None, "1234567897"},  // the longest: 10 digits
        {"14399841", TaxCodeFault::ControlDigit, ""},
        {"RO14399849", TaxCodeFault::ControlDigit, ""},
        {"1234567890", TaxCodeFault::ControlDigit, ""},
        {"4", TaxCodeFault::Length, ""},
        {"12345678901", TaxCodeFault::Length, ""},
        {"RO", TaxCodeFault::Length, ""},
        {"014399840", TaxCodeFault::LeadingZero, ""},
        {"RO1439984O", TaxCodeFault::NotDigits, ""},  // a letter O for the zero
        {"DE14399840", TaxCodeFault::NotDigits, ""},  // another country's prefix
        {"1439-9840", TaxCodeFault::NotDigits, ""},
        {"RO-14399840", TaxCodeFault::NotDigits, ""},
        {"", TaxCodeFault::Empty, ""},
        {"   ", TaxCodeFault::Empty, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each text yields exactly one fault. "RO" with no digits counts as Length, while only
        // empty or whitespace-only text is Empty. A letter among the digits is NotDigits, never
        // ControlDigit.
        const TaxCodeCheck check = CheckBuyerTaxCode(c.text);
        EXPECT_EQ(check.fault, c.fault);
        EXPECT_EQ(check.code, c.code);
    }
}

TEST(BuyerTaxCode, ABadCodeIsRefusedByItsFieldAndAGoodOneBecomesCifTxt) {
    // All three requests share this one valid sale line, so the tax code is the only thing that
    // differs between them.
    const std::string lines = R"("lines":[{"name":"Paine","quantity":1,"price":3,"vat":"A"}])";
    const ParsedRequest bad = ParseJsonRequest(Kind::Sale, "{" + lines + R"(,"buyer_tax_code":"RO14399841"})", {1});
    EXPECT_FALSE(bad.files);
    // Exactly one error is reported, and it names buyer_tax_code, so a bad code is refused by its
    // own field and no request files are produced.
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_EQ(bad.errors[0].field, "buyer_tax_code");
    const ParsedRequest notText = ParseJsonRequest(Kind::Sale, "{" + lines + R"(,"buyer_tax_code":14399840})", {1});
    // A number where text belongs may come back either as malformed or as a field error. Both are
    // accepted, but no files may result.
    EXPECT_TRUE(notText.malformed || !notText.errors.empty());
    EXPECT_FALSE(notText.files);

    const ParsedRequest good = ParseJsonRequest(Kind::Sale, "{" + lines + R"(,"buyer_tax_code":"ro14399840"})", {1});
    ASSERT_TRUE(good.files);
    ASSERT_EQ(good.files->companions.size(), 1u);
    // The accepted lowercase code is written in its normalized form, with the prefix upper-cased
    // and CR LF appended, as the sale's only companion file, CIF.TXT.
    EXPECT_EQ(good.files->companions[0], (std::pair<std::string, std::string>{"CIF.TXT", "RO14399840\r\n"}));
}

TEST(ReceiptIdentityFile, ReadsBackWhatIsWrittenAndRefusesWhatIsNotOne) {
    ReceiptIdentity id{"0123456789abcdef", 42, "AB", "RO123", "2026-12-13T15:40:02", 7, "RO14399840"};
    // Formatting and then parsing must give back an identity equal to the original.
    EXPECT_EQ(ParseReceiptIdentity(FormatReceiptIdentity(id)), id);
    id.zNumber.reset();
    id.printedAt.clear();
    // With zNumber reset and printedAt emptied, the round trip must keep them unknown rather than
    // turn them into zero or some text.
    EXPECT_EQ(ParseReceiptIdentity(FormatReceiptIdentity(id)), id) << "unknown values stay unknown";
    // A text with only the receipt key is refused, so the other keys cannot be omitted.
    EXPECT_FALSE(ParseReceiptIdentity("receipt=42\r\n"));
    // Every key is present here, but a receipt that is not a number still refuses the whole
    // identity.
    EXPECT_FALSE(ParseReceiptIdentity(
        "request=x\r\nreceipt=4x\r\nfiscal_series=\r\nfiscal_code=\r\nprinted_at=\r\nz_number=\r\nbuyer_tax_code=\r\n"));
}

class IdentityDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/veltar-identity-XXXXXX";
        // mkdtemp replaces the X's with a unique suffix and creates the directory. The template
        // buffer is modified in place.
        path_ = ::mkdtemp(templ);
    }
    void TearDown() override {
        // stop_ is set before the join so the polling loop ends. The directory is removed only
        // after the thread can no longer write into it.
        stop_ = true;
        if (bridge_.joinable()) bridge_.join();
        fs::remove_all(path_);
    }
    void replace(const std::string& name, const std::string& bytes) {
        // The bytes go to a .new file that is then renamed over the name, so a reader sees either
        // the old file or the whole new one, never a partial write.
        std::ofstream(path_ + "/" + name + ".new", std::ios::binary) << bytes;
        fs::rename(path_ + "/" + name + ".new", path_ + "/" + name);
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ + "/" + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // A stand-in bridge that answers each sale with BONID.TXT, then BON.TXT.
    void bridge(std::function<std::string(const std::string& request, int receipt)> identity) {
        // The identity callback is captured by value, so the thread keeps its own copy after
        // bridge returns.
        bridge_ = std::thread([this, identity] {
            // The receipt starts at 10 and is raised before each use, so the first sale gets 11,
            // which the first test expects.
            int receipt = 10;
            while (!stop_) {
                if (fs::exists(path_ + "/VANZARI.TXT")) {
                    ++receipt;
                    // The request text is handed to the callback so it can tie the identity to
                    // this very sale. BONID.TXT is replaced before BON.TXT, so once BON.TXT shows
                    // a receipt, that receipt's identity is already in place.
                    replace("BONID.TXT", identity(read("VANZARI.TXT"), receipt));
                    replace("BON.TXT", " " + std::to_string(receipt) + "\t\r\n");
                    // Removing VANZARI.TXT last marks the request handled, and the loop then waits
                    // for the next one.
                    fs::remove(path_ + "/VANZARI.TXT");
                }
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    RequestFiles sale() {
        Sale s;
        s.lines = {{"Paine", *ParseDecimal("1"), *ParseDecimal("3"), "A", {}}};
        s.buyerTaxCode = "RO14399840";
        // Every call builds the same sale, so the request files match between calls. The
        // dereference relies on CheckSale accepting it.
        return *CheckSale(s, {1}).files;
    }

    std::string path_;
    std::thread bridge_;
    std::atomic<bool> stop_{false};
};

TEST_F(IdentityDirectory, TheAnswerCarriesTheIdentityOfThisSaleAndTheReplayTheSame) {
    bridge([](const std::string& request, int receipt) {
        // The request field is the hash of the request text the bridge just read, which is what
        // makes this identity answer this sale.
        return FormatReceiptIdentity({Fnv1aHex(request), receipt, "AB", "RO123", "2026-12-13T15:40:02", 4, "RO14399840"});
    });
    Client client(path_);
    // The key "k-id" is what the later replay is looked up by.
    const Outcome first = client.sale(sale(), "k-id", 5s);
    ASSERT_EQ(first.status, Status::Done) << first.message;
    ASSERT_TRUE(first.identity);
    const nlohmann::json j = OutcomeJson(Kind::Sale, first);
    EXPECT_EQ(j["receipt"], 11);
    EXPECT_EQ(j["fiscal_series"], "AB");
    EXPECT_EQ(j["fiscal_code"], "RO123");
    EXPECT_EQ(j["printed_at"], "2026-12-13T15:40:02");
    EXPECT_EQ(j["z_number"], 4);
    EXPECT_EQ(j["buyer_tax_code"], "RO14399840");

    // Another sale changes BONID.TXT; the replay still answers the first one's.
    client.sale(sale(), "k-other", 5s);
    // A new Client over the same directory shows that the replay comes from what was kept on disk,
    // not from the first client's memory.
    Client restarted(path_);
    const Outcome replay = restarted.sale(sale(), "k-id", 5s);
    EXPECT_TRUE(replay.replayed);
    // The replay must give the first answer field for field, with replayed as the only addition.
    EXPECT_EQ(OutcomeJson(Kind::Sale, replay), [&] {
        nlohmann::json expected = j;
        expected["replayed"] = true;
        return expected;
    }());
}

TEST_F(IdentityDirectory, AnIdentityOfAnotherSaleIsNotTaken) {
    // A bridge that writes no identity of its own leaves an old one behind.
    bridge([](const std::string&, int receipt) {
        // The request field here is a fixed value rather than the hash of the request, so this
        // identity answers no sale the client sent.
        return FormatReceiptIdentity({"0000000000000000", receipt, "AB", "RO123", "", std::nullopt, ""});
    });
    Client client(path_);
    const Outcome o = client.sale(sale(), std::nullopt, 5s);
    ASSERT_EQ(o.status, Status::Done) << o.message;
    // The sale itself still completes, but the identity is not taken, and its fields read as null
    // in the JSON answer.
    EXPECT_FALSE(o.identity);
    const nlohmann::json j = OutcomeJson(Kind::Sale, o);
    EXPECT_TRUE(j["fiscal_series"].is_null());
    EXPECT_TRUE(j["z_number"].is_null());
}

}  // namespace
}  // namespace veltar::client
