// The bridge's readers of printer replies: the transaction state (command
// 2) through the sale that depends on it, and the day-end report (command 33
// "G", and "F" through the same archive reader).
//
// Input: one mode byte, then the reply material.
//   mode & 3 == 0: the day-end reply data given straight to the archive reader;
//   mode & 3 == 1: the whole RAPZ.TXT request, the report's reply being the data;
//   mode & 3 == 2, 3: a sale of two lines and two payments; the material is
//     replies split at 0xFF, each: a command selector (0: 2, 1: 29, 2: 7,
//     3: 10), the S5 byte, then the data. A reply answers its command from
//     the next time it is asked on, until the next reply for that command.
// Bits 2-3 choose the leu and decimals, bit 4 the decimal comma.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "command/codes.h"
#include "exchange/receipt.h"
#include "exchange/reports.h"
#include "exchange/request_files.h"
#include "fuzz_common.h"

namespace {

using veltar::fuzz::Expect;
using veltar::testing::KordalReply;

// A printer whose replies to some commands come from the input, in order.
class ScriptedPrinter : public veltar::testing::FakeKordal {
public:
    std::map<int32_t, std::deque<KordalReply>> script;

    int32_t TrimiteTelegrama(int32_t port, const char* payload, int32_t command, char* data,
                             char* status) override {
        next(command);
        return FakeKordal::TrimiteTelegrama(port, payload, command, data, status);
    }
    int32_t CalculTotal(int32_t port, const char* text, const char* payment, char* data,
                        char* status) override {
        next(veltar::command_code::kTotal);
        return FakeKordal::CalculTotal(port, text, payment, data, status);
    }

private:
    void next(int32_t command) {
        auto found = script.find(command);
        if (found == script.end() || found->second.empty()) return;
        replyToCommand(command, found->second.front());
        found->second.pop_front();
    }
};

using Bridge = veltar::fuzz::BridgeWith<ScriptedPrinter>;

std::size_t Count(const std::string& text, char c) {
    std::size_t n = 0;
    for (char x : text) n += x == c;
    return n;
}

void CheckArchive(Bridge& bridge, const std::string& reportLine) {
    if (reportLine.empty()) return;
    Expect(Count(reportLine, '#') == 9, "report line fields: " + reportLine);
    bool archived = false;
    for (const auto& [name, content] : bridge.files.files) {
        if (name.rfind("Rap/", 0) == 0) {
            Expect(content == reportLine + "\r\n", "archive differs from the report line");
            archived = true;
        }
    }
    Expect(archived, "no archive file for a report line");
}

void DayEndReader(Bridge& bridge, const std::string& reply) {
    std::string reportLine;
    Expect(veltar::ScrieRapZinBD(bridge.ctx, reply, reportLine), "archive reader failed");
    CheckArchive(bridge, reportLine);
}

void DayEndRequest(Bridge& bridge, const std::string& reply) {
    bridge.files.files[veltar::request_file::kDayEndReport] = "";
    bridge.kordal.replyToCommand(
        veltar::command_code::kReport,
        KordalReply{0, veltar::fuzz::ReplyData(reply), std::string(8, '\0')});
    veltar::HandleDayEndReport(bridge.ctx);
    if (bridge.files.exists(veltar::response_file::kDayEndReport)) {
        std::string line = bridge.files.content(veltar::response_file::kDayEndReport);
        Expect(line.size() >= 2 && line.substr(line.size() - 2) == "\r\n", "RSPRAPZ.TXT end");
        line.resize(line.size() - 2);
        CheckArchive(bridge, line);
    }
}

// BON.TXT: a blank, or the minus sign of a negative number (the number is the
// leading number of the printer's reply, which may carry one); the digits of
// the receipt number the sale ended with; TAB; CR LF.
void CheckReceiptNumber(const Bridge& bridge) {
    const std::string bon = bridge.files.content(veltar::response_file::kReceiptNumber);
    const std::size_t tab = bon.find('\t');
    const bool layout =
        tab != std::string::npos && tab >= 2 && tab <= 11 && (bon[0] == ' ' || bon[0] == '-') &&
        std::all_of(bon.begin() + 1, bon.begin() + static_cast<std::ptrdiff_t>(tab),
                    [](char c) { return c >= '0' && c <= '9'; }) &&
        bon.compare(tab, std::string::npos, "\t\r\n") == 0;
    Expect(layout, "BON.TXT layout: " + bon);
    const int64_t digits = std::stoll(bon.substr(1, tab - 1));
    const int64_t number = bon[0] == '-' ? -digits : digits;
    const int32_t receipt = bridge.ctx.exchange.NrBon;
    Expect(number == receipt && (bon[0] == '-') == (number < 0),
           "BON.TXT " + bon + " for receipt " + std::to_string(receipt));
}

void Sale(Bridge& bridge, const uint8_t* data, std::size_t size) {
    static constexpr int32_t kCommands[] = {
        veltar::command_code::kTransactionState, veltar::command_code::kReadDayCounters,
        veltar::command_code::kOpenFiscalReceipt, veltar::command_code::kTotal};
    for (const std::string& part : veltar::fuzz::Parts(data, size, 64)) {
        if (part.size() < 2) continue;
        std::string status(8, '\0');
        status[5] = part[1];
        bridge.kordal.script[kCommands[static_cast<uint8_t>(part[0]) & 3]].push_back(
            KordalReply{0, veltar::fuzz::ReplyData(part.substr(2)), status});
    }
    bridge.files.files[veltar::request_file::kSale] =
        "Lapte\t2\t2500\tB\t\r\nPaine\t1,5\t1200\tA\t-10\t\r\n$\tA\t1000\tC\t5000\t\r\n";
    veltar::HandleSale(bridge.ctx);
    if (bridge.files.exists(veltar::response_file::kReceiptNumber)) CheckReceiptNumber(bridge);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    Bridge bridge;
    veltar::Context& ctx = bridge.ctx;
    static constexpr veltar::MoneyState kMoney[] = {
        {1, 2, veltar::Amount::fromInt(10000)}, {0, 0, veltar::Amount::fromInt(1)},
        {1, 0, veltar::Amount::fromInt(10000)}, {0, 4, veltar::Amount::fromInt(1)}};
    ctx.money = kMoney[(mode >> 2) & 3];
    if ((mode & 0x10) != 0) {
        ctx.regional.decimal = ',';
        ctx.regional.thousands = '.';
    }
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (mode & 3) {
        case 0: DayEndReader(bridge, rest); break;
        case 1: DayEndRequest(bridge, rest); break;
        default: Sale(bridge, data + 1, size - 1); break;
    }
    return 0;
}
