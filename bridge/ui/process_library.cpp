#include "process_library.h"

#include "command/port_guard.h"
#include "shell/log.h"

namespace veltar {

namespace {

PortGuard& Guard(const std::string& directory) {
    static KordalExports* const library = MakeDynamicKordal(directory).release();
    static PortGuard* const guard = new PortGuard(*library, SystemPortGuardPlatform());
    return *guard;
}

}  // namespace

KordalExports& ProcessLibrary(const std::string& directory) { return Guard(directory); }

PortChangeLog::PortChangeLog(Context& ctx, const std::string& directory)
    : directory_(directory) {
    Guard(directory).setNotifier([&ctx](const std::string& text) { ScrieLog(ctx, text, 0); });
}

PortChangeLog::~PortChangeLog() { Guard(directory_).setNotifier({}); }

}  // namespace veltar
