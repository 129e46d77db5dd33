// One run of the program on a bridge directory, without the windows: its own
// window services, clock and context, with the settings read from Conf.ini
// there and the receipt texts of a test shop.
#pragma once

#include <string>

#include "exchange/request_files.h"
#include "core/text.h"
#include "fixed_clock.h"
#include "scripted_window_services.h"
#include "core/context.h"
#include "core/kordal_binding.h"
#include "core/platform.h"
#include "core/settings.h"

namespace veltar::testing {

inline constexpr int32_t kPrinterPort = 1;

struct BridgeRun {
    ScriptedWindowServices ui;
    FixedClock clock;
    DirectoryFiles files;
    Context ctx;

    BridgeRun(const std::string& directory, KordalExports& kordal)
        : files(directory), ctx(Services{ui, clock, files, kordal}) {
        ReadStartupSettings(ctx);
        ctx.settings.ComPort = kPrinterPort;
        ctx.command.PorturiImprimanta = {kPrinterPort, 0, 0};
        ctx.LiniiHeaderFooter[1] = FitToWidth("MAGAZIN DE PROBA", kTextLineWidth);
        ctx.LiniiHeaderFooter[2] = std::string(kTextLineWidth, ' ');
        ctx.LiniiHeaderFooter[3] = std::string(kTextLineWidth, ' ');
        ctx.LiniiHeaderFooter[4] = FitToWidth("VA MULTUMIM", kTextLineWidth);
        ctx.LiniiHeaderFooter[5] = std::string(kTextLineWidth, ' ');
        kordal.InitializeazaSerialaNr(kPrinterPort);
    }
};

}  // namespace veltar::testing
