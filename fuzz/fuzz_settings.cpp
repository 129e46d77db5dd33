// Conf.ini and GENERALE.TXT. Input: Conf.ini, 0xFF, GENERALE.TXT, 0xFF, a
// key, 0xFF, a value. The start-up reads Conf.ini; one key is written and
// read back; the main window's load reads GENERALE.TXT.
#include <array>
#include <string>
#include <strings.h>

#include "exchange/request_files.h"
#include "core/text.h"
#include "fuzz_common.h"
#include "core/ini_file.h"
#include "core/settings.h"
#include "shell/main_window.h"
#include "shell/trading_wait.h"
#include "core/file_names.h"

namespace {

using veltar::fuzz::Expect;

constexpr std::array<const char*, 6> kKeys = {"ComPort",  "Multiplu", "TipInterfata",
                                              "TipMesaj", "Titlu",    "NRPOS"};

std::string Trim(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::vector<std::string> parts = veltar::fuzz::Parts(data, size, 4);
    veltar::fuzz::Bridge bridge;
    veltar::Context& ctx = bridge.ctx;
    if (!parts[0].empty()) bridge.files.files[veltar::kConfFile] = parts[0];
    if (!parts[1].empty()) bridge.files.files[veltar::kHeaderFooterFile] = parts[1];

    veltar::ReadStartupSettings(ctx);
    Expect(bridge.files.exists(veltar::kConfFile), "Conf.ini missing after the start-up");

    // Writing one key changes that key and no other. The other keys are
    // compared on the file's text before and after the write, each text
    // parsed once: reading every key through CitesteIni on both sides parsed
    // the whole file a dozen times and took a third of the run.
    const std::string& key = parts[2];
    const std::string& value = parts[3];
    const std::string before = bridge.files.content(veltar::kConfFile);
    if (veltar::ScrieIni(ctx, veltar::kConfSection, key, value) == 1) {
        const std::string name = Trim(key);
        const std::string back = veltar::CitesteIni(ctx, veltar::kConfSection, name);
        Expect(back == Trim(value), "key \"" + key + "\" reads back \"" + back + "\"");
        const veltar::IniText old = veltar::IniText::parse(before);
        const veltar::IniText now = veltar::IniText::parse(bridge.files.content(veltar::kConfFile));
        for (const char* other : kKeys) {
            if (::strcasecmp(other, name.c_str()) == 0) continue;
            Expect(now.get(veltar::kConfSection, other) == old.get(veltar::kConfSection, other),
                   std::string("writing \"") + key + "\" changed " + other);
        }
    }

    // A till without an operator waits for trading, trying again every few
    // seconds, until it is stopped: the first retry's wait stops it here.
    bridge.ui.whileOpen = [&bridge] {
        if (!bridge.ui.waits.empty() && bridge.ui.waits.back() == veltar::kTradingRetrySeconds * 1000) {
            bridge.ctx.exchange.programEnded = true;
        }
    };
    veltar::ComenziLoad(ctx);
    for (std::size_t k = 1; k <= 5; ++k) {
        Expect(ctx.LiniiHeaderFooter[k].size() == veltar::kTextLineWidth,
               "header/footer line " + std::to_string(k) + " not 40 wide");
    }
    return 0;
}
