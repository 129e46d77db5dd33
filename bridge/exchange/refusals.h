// Requests the bridge refuses as they stand: a sales file with a structure
// error, a sale whose total the printer would refuse, a request that cannot
// be read or whose numbers do not read. Such a request never ends the
// program and is never carried out again unchanged: it stays in the
// directory for correction, ERR.TXT and STARE.TXT (refused_request,
// refused_reason, refused_at) say why, and it is taken again only once its
// stamp (size, modification time) changes. The stamps are kept in
// Veltar.refused, so a restart (or the next pass of an unattended run) does
// not try it again either. Every other request goes on being served.
#pragma once

#include <string>

#include "core/context.h"

namespace veltar {

inline constexpr const char* kRefusedFile = "Veltar.refused";

// Refuses the request file `name` (any case) as it stands now: ERR.TXT gets
// `reason` (which logs it once), STARE.TXT names it, and, with `showBox`, the
// operator sees the reason in a box. Never throws.
void RefuseRequest(Context& ctx, const std::string& name, const std::string& reason,
                   bool showBox);

// True when the request file `name` is present and still the one refused.
// A refused file that changed or went away is forgotten (and STARE.TXT's
// refused_* keys cleared when they named it).
bool RefusedUnchanged(Context& ctx, const std::string& name);

}  // namespace veltar
