// TVA.TXT against the printer's rates. Input: TVA.TXT, 0xFF, the data of the
// printer's reply to command 15 (read VAT rates), 0xFF, one byte: bit 0 runs
// the whole start-of-trading check instead of the VAT comparison alone.
#include <string>

#include "command/codes.h"
#include "exchange/prechecks.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::vector<std::string> parts = veltar::fuzz::Parts(data, size, 3);
    veltar::fuzz::Bridge bridge;
    veltar::Context& ctx = bridge.ctx;
    bridge.files.files["TVA.TXT"] = parts[0];
    bridge.kordal.replyToCommand(
        veltar::command_code::kReadVatRates,
        veltar::testing::KordalReply{0, veltar::fuzz::ReplyData(parts[1]), std::string(8, '\0')});
    const bool whole = !parts[2].empty() && (parts[2][0] & 0x01) != 0;
    if (whole) {
        veltar::VerificariPornire(ctx);
    } else if (veltar::VerificaCoteTVA(ctx)) {
        veltar::fuzz::Expect(ctx.exchange.CoteTVAImp == ctx.exchange.CoteTVAFisier,
                             "rates that differ accepted");
    }
    return 0;
}
