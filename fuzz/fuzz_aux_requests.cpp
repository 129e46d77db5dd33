// The smaller requests: FTEXT.TXT, SUME.TXT, FCT.TXT and NEFISCAL.TXT.
// Input: one byte choosing the request (bits 0-1) and the case of its name
// (bit 2: lower case), the file's content, 0xFF, the data every printer reply
// carries, 0xFF, the reply's status bytes (S0..S7, zeros when short).
#include <algorithm>
#include <cctype>
#include <string>

#include "exchange/auxiliary.h"
#include "exchange/request_files.h"
#include "fuzz_common.h"
#include "core/amount.h"
#include "core/text.h"

namespace {

using veltar::fuzz::Expect;

std::string Lower(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    const std::vector<std::string> parts = veltar::fuzz::Parts(data + 1, size - 1, 3);

    veltar::fuzz::Bridge bridge;
    veltar::Context& ctx = bridge.ctx;
    std::string status = parts[2].substr(0, 8);
    status.resize(8, '\0');
    bridge.kordal.defaultReply =
        veltar::testing::KordalReply{0, veltar::fuzz::ReplyData(parts[1]), status};

    static const char* const kNames[] = {
        veltar::request_file::kDisplayText, veltar::request_file::kCash,
        veltar::request_file::kFunction, veltar::request_file::kNonFiscal};
    const int which = choice & 0x03;
    std::string name = kNames[which];
    if ((choice & 0x04) != 0) name = Lower(name);
    bridge.files.files[name] = parts[0];

    switch (which) {
        case 0: veltar::HandleDisplayText(ctx); break;
        case 1: veltar::HandleCash(ctx); break;
        case 2: veltar::HandleFunction(ctx); break;
        case 3: veltar::TiparesteNefiscal(ctx); break;
    }
    // A request is either carried out (and gone) or refused as it stands:
    // it stays, named in STARE.TXT's refused_request, and nothing answers it.
    const bool refused = veltar::UpperCase(ctx.status.refusedRequest) == veltar::UpperCase(name);
    if (refused) {
        Expect(bridge.files.exists(name), "a refused request was deleted");
        Expect(!bridge.files.exists(veltar::response_file::kCash) &&
                   !bridge.files.exists(veltar::response_file::kFunction),
               "a refused request was answered");
        Expect(which == 1 || which == 2, "only cash and function requests are refused");
        return 0;
    }
    Expect(!bridge.files.exists(name), "request left in the directory");

    if (which == 1) {
        // RSPSUME.TXT: the drawer's sum as " N " (or "-N "), then CR LF.
        const std::string answer = bridge.files.content(veltar::response_file::kCash);
        Expect(answer.size() >= 4 && answer.substr(answer.size() - 3) == " \r\n",
               "RSPSUME.TXT layout: " + answer);
        bool fits = true;
        veltar::ReadLeadingNumber(answer, &fits);
        Expect(fits, "RSPSUME.TXT number");
    }
    return 0;
}
