// The one binding of libkordal.so of a running program.
#pragma once

#include <string>

#include "shell/context.h"
#include "shell/kordal_binding.h"

namespace veltar {

// The binding for the whole process, looked for in `directory` first (the
// first call's directory counts). It is never unloaded: the library keeps
// the ports it opened in its own state, which must outlive every window and
// the end of the event loop, up to the process's own end. The binding is
// wrapped in the port guard (command/port_guard.h), which opens the port
// again when its device went away and came back.
KordalExports& ProcessLibrary(const std::string& directory);

// While it lives, the port guard's changes of state (device gone, port
// opened again) go to the context's log as one line each.
class PortChangeLog {
public:
    PortChangeLog(Context& ctx, const std::string& directory);
    ~PortChangeLog();
    PortChangeLog(const PortChangeLog&) = delete;
    PortChangeLog& operator=(const PortChangeLog&) = delete;

private:
    std::string directory_;
};

}  // namespace veltar
