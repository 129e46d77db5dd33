// VANZARI.TXT and its description file, as the sales application writes
// them. Input: one settings byte, VANZARI.TXT, 0xFF, the description file.
// The settings byte picks Multiplu, the regional separators, CantitateMaxima
// and which of the two description names the file has.
#include <string>

#include "exchange/receipt.h"
#include "exchange/request_files.h"
#include "exchange/sales_file.h"
#include "fuzz_common.h"
#include "core/amount.h"

namespace {

using veltar::Amount;
using veltar::fuzz::Expect;

// Upper bound for loaded prices and payments, 2^32 whole units; a value whose magnitude reaches it
// is reported as a wrong result.
constexpr Amount kFieldLimit = Amount::fromInt(int64_t{1} << 32);

// A number the loader wrote back as text, read the way the receipt reads it.
Amount Written(const std::string& text) {
    // fits starts true and only ReadLeadingNumber can clear it; a cleared flag aborts with the
    // text, so callers only get values that read back.
    bool fits = true;
    const Amount value = veltar::ReadLeadingNumber(text, &fits);
    Expect(fits, "loaded number does not read back: " + text);
    return value;
}

// Checks each of the three lists the loader filled, so a loaded file may only hold text the
// receipt can read back within these ranges.
void CheckLoaded(const veltar::Context& ctx) {
    const veltar::ExchangeState& ex = ctx.exchange;
    for (const veltar::SaleEntry& entry : ex.LiniiVanzare) {
        const Amount price = Written(entry.price);
        Expect(price.abs() < kFieldLimit, "price beyond the printer's field: " + entry.price);
        const Amount percent = Written(entry.percent);
        // Percentages may reach 999900 raw units in either direction, inclusive, unlike the strict
        // limit on prices.
        Expect(percent.abs() <= Amount::fromRaw(999900), "line percentage out of range");
        // The quantity must only read back; its size is not checked here.
        Written(entry.quantity);
    }
    for (const veltar::AdjustmentEntry& entry : ex.LiniiMajRed) {
        // An adjustment's kind is "," or ":", and its group is A to D or a blank.
        Expect(entry.kind == "," || entry.kind == ":", "adjustment kind " + entry.kind);
        Expect(entry.group == "A" || entry.group == "B" || entry.group == "C" ||
                   entry.group == "D" || entry.group == " ",
               "adjustment group " + entry.group);
    }
    for (const veltar::PaymentEntry& entry : ex.LiniiPlata) {
        Expect(entry.mode == "C" || entry.mode == "A" || entry.mode == "E" || entry.mode == "N",
               "payment mode " + entry.mode);
        Expect(Written(entry.amount).abs() < kFieldLimit, "payment beyond the printer's field");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t setting = data[0];
    const std::vector<std::string> parts = veltar::fuzz::Parts(data + 1, size - 1, 2);

    veltar::fuzz::Bridge bridge;
    veltar::Context& ctx = bridge.ctx;
    // Bit 0 picks Multiplu, 10000 or 1.
    ctx.settings.Multiplu = Amount::fromInt((setting & 0x01) != 0 ? 10000 : 1);
    ctx.regional.decimal = (setting & 0x02) != 0 ? ',' : '.';
    static constexpr char kThousands[] = {'\0', ',', '.', ' '};
    ctx.regional.thousands = kThousands[(setting >> 2) & 0x03];
    // A thousands separator equal to the decimal one becomes '\0', so the two never coincide; with
    // bit 1 set and bits 2-3 giving 1, ',' is dropped.
    if (ctx.regional.thousands == ctx.regional.decimal) ctx.regional.thousands = '\0';
    static constexpr int32_t kMaxima[] = {20000, 1, 0, 65535};
    // Bits 4-5 pick CantitateMaxima, including 0 and 1.
    ctx.exchange.CantitateMaxima = kMaxima[(setting >> 4) & 0x03];
    bridge.files.files[veltar::request_file::kSale] = parts[0];
    // An empty second part writes no description file, so loading without one is covered too; bit
    // 6 chooses which name it gets.
    if (!parts[1].empty()) {
        bridge.files.files[(setting & 0x40) != 0 ? veltar::request_file::kDescriptionShort
                                                 : veltar::request_file::kDescription] = parts[1];
    }

    const uint8_t result = veltar::IncarcaFisierVanzari(ctx);
    const veltar::ExchangeState& ex = ctx.exchange;
    // Only three load results are accepted; any other value is reported through Wrong.
    switch (result) {
        case veltar::load_result::kStructureError:
            Expect(ex.LiniiVanzare.empty() && ex.LiniiMajRed.empty() && ex.LiniiPlata.empty(),
                   "lists kept after a structure error");
            // A refused VANZARI.TXT must stay in the directory.
            Expect(bridge.files.exists(veltar::request_file::kSale), "refused file deleted");
            break;
        case veltar::load_result::kEmpty:
            Expect(ex.LiniiVanzare.empty() && ex.LiniiMajRed.empty() && ex.LiniiPlata.empty(),
                   "lists filled from an empty file");
            break;
        case veltar::load_result::kLoaded:
            CheckLoaded(ctx);
            // TiparesteDescriere runs only over a loaded state; its output is not checked.
            veltar::TiparesteDescriere(ctx);
            break;
        default:
            veltar::fuzz::Wrong("load result " + std::to_string(result));
    }
    return 0;
}
