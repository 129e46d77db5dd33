// STARE.TXT: the bridge's live status for the sales application, and the
// tray icon that tells the same at a glance.
//
// The file holds key=value lines (CR LF, code page 1250) and is replaced in
// one step whenever something in it changes, so a reader never sees it half
// written. It is fed by small notes at the points where the state changes:
// every printer reply (command layer), ERR.TXT, the requests of a tick and
// their stages, the trading checks, the day counters. Nothing here waits for
// the disk: the file is worth nothing after a power failure and is written
// anew at the next change.
#pragma once

#include <string>

#include "core/context.h"
#include "core/file_names.h"

namespace veltar {

// A request file is taken up (its stage "started"), a stage of it is
// reached, or the tick's requests are over. The first two publish at once.
void NoteRequest(Context& ctx, const std::string& name);
void NoteRequestStage(Context& ctx, const std::string& stage);
void NoteRequestsDone(Context& ctx);

// Trading stops for a reason that writes nothing to ERR.TXT (the service
// menu). `kind` names it in few words for the metrics ("starting",
// "service_menu"). Publishes.
void NoteTradingStopped(Context& ctx, const std::string& reason, const char* kind = "starting");

// The start checks have decided (trading on, or refused and waited for):
// the program is ready for systemd. Publishes.
void NoteStartDecided(Context& ctx);

// The file's content as it stands now (for tests and for PublishStatus).
std::string StatusFileText(Context& ctx);

// Writes STARE.TXT and updates the tray icon when something changed. Never
// throws: the status must not stop what it reports on.
void PublishStatus(Context& ctx) noexcept;

}  // namespace veltar
