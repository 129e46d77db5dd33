// What the bridge does between requests, after each polling tick: the
// scheduled day-end report, the look at the printer that keeps STARE.TXT
// fresh, the warnings before the 24-hour block, and the status file.
//
// All of it runs only while trading is on and nothing else talks to the
// printer: never inside a tick, never from a box's or a wait's nested event
// loop (somebody's sequence of steps is under way), never while an
// operator's screen that drives the printer is open. While it talks to the
// printer it holds the tick's own flag, so no tick can start inside it.
#pragma once

#include "core/context.h"

namespace veltar {

// With no request, the printer's status (command 14, no side effect) is
// asked at most this often.
inline constexpr int kIdleQuerySeconds = 60;

// Runs after every polling tick.
void IdleDuties(Context& ctx);

// Whether the printer is free for the bridge's own idle work now.
bool PrinterFreeForIdleWork(Context& ctx);

// The idle status query, when the last look at the printer is a minute old.
void FreshenStatus(Context& ctx);

// The scheduled day-end report (Conf.ini RaportZAutomat), when its time has
// come and no sale is open.
void RunScheduledDayEndReport(Context& ctx);

// Once a run, when trading starts: the day counters, so the day's first
// receipt is known (or known to be unknown) before the first sale.
void LookAtDayOnTradingStart(Context& ctx);

}  // namespace veltar
