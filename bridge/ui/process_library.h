// The one binding of libkordal.so of a running program.
#pragma once

#include <string>

#include "core/context.h"
#include "core/kordal_binding.h"

namespace veltar {

// The binding for the whole process, loaded from the program's own
// directory only: the bridge directory, where the sales application writes,
// may be another one and must never supply code. It is never unloaded: the
// library keeps the ports it opened in its own state, which must outlive
// every window and the end of the event loop, up to the process's own end.
// The binding is wrapped in the port guard (command/port_guard.h), which
// opens the port again when its device went away and came back.
KordalExports& ProcessLibrary();

// While it lives, the port guard's changes of state (device gone, port
// opened again) go to the context's log as one line each.
class PortChangeLog {
public:
    explicit PortChangeLog(Context& ctx);
    ~PortChangeLog();
    PortChangeLog(const PortChangeLog&) = delete;
    PortChangeLog& operator=(const PortChangeLog&) = delete;
};

}  // namespace veltar
