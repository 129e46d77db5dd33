/*
 * Picks the start: nothing if another copy runs, otherwise reads settings, then splash
 * (TipInterfata 0) or hidden main window.
 */
#include "shell/startup.h"

#include "core/settings.h"

namespace veltar {

StartOutcome Main(Context& ctx, bool anotherInstanceRuns) {
    if (anotherInstanceRuns) return StartOutcome::AlreadyRunning;
    ReadStartupSettings(ctx);
    return ctx.settings.TipInterfata == 0 ? StartOutcome::Splash
                                          : StartOutcome::MainWindowHidden;
}

}  // namespace veltar
