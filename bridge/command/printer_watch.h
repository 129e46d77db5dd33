// Every reply of the printer, noted for the live status: when the bridge
// last looked, whether the printer answered, and its status bytes.
#pragma once

#include "core/context.h"

namespace veltar {

// Notes the exchange just made through the shared command state
// (RezultatComanda, BufStare). Never throws: a note must not change what the
// exchange did.
void NotePrinterReply(Context& ctx) noexcept;

}  // namespace veltar
