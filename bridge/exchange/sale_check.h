// The whole sale checked before its receipt opens: the loaded lists turned
// into the commands the sale will send, totalled as the printer totals them.
#pragma once

#include <optional>
#include <string>

#include "core/context.h"
#include "core/receipt_totals.h"

namespace veltar {

// The receipt exactly as the sale handler will send it (lines cut into
// portions of CantitateMaxima, prices in whole units, percentages in
// hundredths, amounts times Multiplu).
receipt_totals::Receipt ReceiptToSend(Context& ctx);

// Why the printer would refuse to total the loaded sale, as the text for
// ERR.TXT and the operator; nothing when it would take it.
std::optional<std::string> SaleRefusal(Context& ctx);

}  // namespace veltar
