// A till without an operator whose trading checks do not pass at start (the
// printer still off, its port not there yet, TVA.TXT not written yet) waits
// for them instead of ending: nobody would start the program again.
//
// Without an operator means no display, or unattended operation
// (TipInterfata not 0). With an operator at a screen nothing changes: the box
// tells the reason, and the operator repairs it through the service screens,
// after which the main window runs the checks again on its activation.
//
// Every kTradingRetrySeconds the wait tries again, quietly: the port is opened
// when it was not, and the printer is asked for its status without a box.
// The full checks (with their boxes and lines) run again only when something
// they look at changed since they last refused: the printer answers after
// being silent, its status bytes differ, or TVA.TXT changed. So a reason that
// lasts costs no line per try: each change of state writes ERR.TXT (and its
// log line) once, saying why trading waits. When the checks pass, they run the
// first polling tick as always, and polling goes on from there.
#pragma once

#include "core/context.h"

namespace veltar {

inline constexpr int kTradingRetrySeconds = 15;
// Added to the reason in ERR.TXT while trading waits.
inline constexpr const char* kTradingWaitsText =
    " Tranzactiile asteapta: verificarile de pornire se reiau singure la fiecare 15 secunde.";
// ERR.TXT's reason while the port cannot be opened.
inline constexpr const char* kPortClosedText = "Portul imprimantei nu se poate deschide.";
// The one log line when trading starts after a wait.
inline constexpr const char* kTradingStartsText =
    "Verificarile de pornire au trecut: tranzactiile pornesc.";

// True when nobody can answer a box or press a button: no display, or
// unattended operation.
bool WithoutOperator(const Context& ctx);

// Waits, trying again every kTradingRetrySeconds, until trading starts (the
// polling timer is on) or the program ended. `portOpen` tells whether the
// load opened the port. The reason already written to ERR.TXT by the load
// is the first state. The wait goes through WindowServices::
// waitProcessingEvents, so window events go on being handled meanwhile.
void WaitForTrading(Context& ctx, bool portOpen);

}  // namespace veltar
