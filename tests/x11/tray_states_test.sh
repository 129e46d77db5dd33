#!/usr/bin/env bash
# The tray icon tells the trading state at a glance: the program on a real X
# server behind trayer, and a picture of its icon in each state, with what
# STARE.TXT says at that moment: trading (a request taken), trading with a
# warning (the printer's paper running out, seen at the next request), and
# stopped (a sale refused because the day is older than 24 hours). The three
# pictures must differ from each other; they are left in the output
# directory as tray-trading.png, tray-warning.png and tray-stopped.png.
#
# Usage: tray_states_test.sh BIN_DIR SELECTION_OWNER_TOOL OUTPUT_DIR
# Ends with 77 (skipped) when no X server can be started here.
set -euo pipefail
# shellcheck source=tests/x11/x11_session.sh
source "$(dirname "$0")/x11_session.sh"
tray_test_begin "$@"

# A request, written under another name and renamed, taken by the next tick.
request() {
  printf '%b' "$2" >"$bridge/request.tmp"
  mv "$bridge/request.tmp" "$bridge/$1"
}
status_says() { grep -q "^$1"$'\r'"\$" "$bridge/STARE.TXT" 2>/dev/null; }

# The icon's picture once it shows the new state (Qt repaints the embedded
# icon on its own time): one that differs from those taken before.
mkdir -p "$output"
pictures=()
picture_of_state() {
  local shot=$output/tray-$1.png
  local icon signature
  icon=$(tray_icon)
  [ -n "$icon" ] || return 1
  import -window "$icon" "$shot" 2>/dev/null || return 1
  signature=$(identify -format '%#' "$shot" 2>/dev/null) || return 1
  [ "$(identify -format '%k' "$shot")" -gt 2 ] || return 1
  local seen
  for seen in "${pictures[@]}"; do [ "$seen" != "$signature" ] || return 1; done
  last_signature=$signature
}
take_picture() {
  wait_for 10 picture_of_state "$1" || fail "the tray icon shows no picture of its own for '$1'"
  pictures+=("$last_signature")
}

# --- trading: a request taken, the status says so.
request SERTAR.TXT ''
wait_for 15 test ! -e "$bridge/SERTAR.TXT" || fail "the polling tick did not take SERTAR.TXT"
wait_for 5 status_says 'trading=on' || fail "STARE.TXT does not say trading=on"
status_says 'warnings=' || fail "STARE.TXT shows a warning on a printer with nothing to say"
take_picture trading

# --- trading with a warning: the paper running out, seen with the next request.
echo 'paper-near-end on' >"$work/control"
request SERTAR.TXT ''
wait_for 15 status_says 'warnings=paper_near_end' || fail "STARE.TXT does not warn of the paper"
status_says 'trading=on' || fail "a warning stopped trading"
take_picture warning

# --- stopped: 24 hours since the day's first receipt; a sale is refused with
# a box, after which trading stays off.
echo 'paper-near-end off' >"$work/control"
echo 'day-24h on' >"$work/control"
request VANZARI.TXT 'PAINE\t1\t3\tA\t\r\n'
wait_for 20 has_window_named "VELTAR" || fail "no box for the sale refused after 24 hours"
box=$(window_named "VELTAR")
xdotool windowfocus "$box"
xdotool key Return
wait_for 10 lacks_window_named "VELTAR" || fail "the box stayed after Return"
wait_for 10 status_says 'trading=off' || fail "STARE.TXT does not say trading=off"
status_says 'errors=day_end_report_overdue' || fail "STARE.TXT does not name the overdue report"
take_picture stopped

program_running || fail "the program ended"
echo "veltar2000 on $DISPLAY: tray icon pictures for trading, warning, stopped in $output"
