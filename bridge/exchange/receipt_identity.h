// The receipt's identity for the sales application: the buyer's tax code a
// sale may carry (CIF.TXT) and the answer BONID.TXT written beside BON.TXT,
// with what the printer tells of every receipt (fiscal series, fiscal code,
// its clock) read once per trading start.
#pragma once

#include <cstdint>
#include <string>

#include "core/context.h"
#include "exchange/sale_record.h"

namespace veltar {

// Forgets what was read of the printer: the next sale reads it again. Called
// when trading starts (the technician may have changed the printer).
void ForgetPrinterIdentity(Context& ctx);

// Reads the fiscal series (44) and the fiscal code (47) when they were not
// read since trading started, and the printer's clock (32); at most once an
// hour. Never throws and shows nothing: a value that does not come stays
// unknown (asked again an hour later), and the answer leaves it empty. Only
// while no receipt is open.
void LearnPrinterIdentity(Context& ctx);

// The printer's clock now, from the last reading of it against the system's
// clock ("YYYY-MM-DDTHH:MM:SS"); empty when it was never read.
std::string PrinterTimeNow(Context& ctx);

// The buyer's tax code of the sale waiting in VANZARI.TXT, from CIF.TXT's
// first line: true with `code` empty when there is no CIF.TXT, true with the
// normalized code when it passes the check, false when it does not (the
// reason is then in ERR.TXT and shown, and nothing was sent to the printer).
bool ReadBuyerTaxCode(Context& ctx, std::string& code);

// Replaces BONID.TXT with the identity of the sale of `record`, whose receipt
// number is `receipt`. Throws RuntimeError.
void WriteReceiptIdentity(Context& ctx, const SaleRecord& record, int32_t receipt);

}  // namespace veltar
