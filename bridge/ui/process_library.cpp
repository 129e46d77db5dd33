#include "process_library.h"

#include "command/port_guard.h"
#include "core/log.h"
#include "core/platform.h"

namespace veltar {

namespace {

// Loaded from the program's own directory only: the bridge directory, where
// the sales application writes, may be another one and must never supply code.
PortGuard& Guard() {
    static KordalExports* const library = MakeDynamicKordal(ProgramDirectory()).release();
    static PortGuard* const guard = new PortGuard(*library, SystemPortGuardPlatform());
    return *guard;
}

}  // namespace

KordalExports& ProcessLibrary() { return Guard(); }

PortChangeLog::PortChangeLog(Context& ctx) {
    Guard().setNotifier([&ctx](const std::string& text) {
        ctx.status.metrics.portReopens = Guard().reopens();
        ScrieLog(ctx, text, 0);
    });
}

PortChangeLog::~PortChangeLog() { Guard().setNotifier({}); }

}  // namespace veltar
