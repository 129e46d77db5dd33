// The one binding of libkordal.so of a running program.
#pragma once

#include <string>

#include "shell/kordal_binding.h"

namespace veltar {

// The binding for the whole process, loaded from the program's own
// directory only: the bridge directory, where the sales application writes,
// may be another one and must never supply code. It is never unloaded: the
// library keeps the ports it opened in its own state, which must outlive
// every window and the end of the event loop, up to the process's own end.
KordalExports& ProcessLibrary();

}  // namespace veltar
