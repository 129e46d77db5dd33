# The real program on a real X server, as one helper for the tests and the
# benchmarks that need it: an Xvfb display on a free number, trayer as the
# tray host, fpsim as the printer, a bridge directory with the program and
# libkordal.so, and the lookups of the program's windows and tray icon.
# Sourced by bash scripts that run under `set -euo pipefail`:
#
#   source x11_session.sh
#   tray_test_begin "$@"             # the steps below as every tray test opens,
#                                    # or one by one:
#   session_begin                    # a work directory; everything ends on exit
#   start_x_server || exit 77        # DISPLAY is exported
#   start_tray
#   start_printer [fpsim options]    # $terminal: the printer's line
#   make_bridge_directory BIN_DIR TIP_INTERFATA
#   start_program                    # $program_pid
#   tray_menu_entry N                # the tray menu's entry N times Down from the top
#
# Every wait polls with a deadline; `fail` prints what the program and the
# printer left behind and ends the script.

# Where this file lies, for the files beside it.
x11_session_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

work=
bridge=
terminal=
xvfb_pid=
trayer_pid=
fpsim_pid=
program_pid=

session_begin() {
  work=$(mktemp -d)
  bridge=$work/bridge
  trap session_end EXIT
}

# Ends what the session started, the program first; a process that does not
# go within 5 s of SIGTERM is killed.
session_stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
session_end() {
  session_stop "$program_pid"
  session_stop "$fpsim_pid"
  session_stop "$trayer_pid"
  session_stop "$xvfb_pid"
  [ -z "$work" ] || rm -rf "$work"
}

fail() {
  echo "FAIL: $*" >&2
  if [ -n "$program_pid" ] && ! kill -0 "$program_pid" 2>/dev/null; then
    echo "(the program has ended)" >&2
  fi
  if [ -n "${DISPLAY:-}" ]; then
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
      echo "--- the program's mapped windows (id, override-redirect, name)" >&2
      program_windows >&2 || true
    fi
    echo "--- windows on $DISPLAY" >&2
    xwininfo -root -tree 2>&1 | grep -v '^$' >&2 || true
  fi
  local f
  for f in "$work/program.err" "$bridge/Veltar.log" "$bridge/ERR.TXT" "$work/fpsim.log" \
    "$work/trayer.log" "$work/xvfb.log"; do
    if [ -s "$f" ]; then
      echo "--- $(basename "$f")" >&2
      iconv -f CP1250 -t UTF-8 "$f" >&2 || cat "$f" >&2
    fi
  done
  exit 1
}

now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# wait_for SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds;
# fails after SECONDS, or as soon as the program has ended and COMMAND still
# fails (the program may have ended just after COMMAND looked).
wait_for() {
  local deadline=$(($(now_ms) + $1 * 1000))
  shift
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    if [ -n "$program_pid" ] && ! kill -0 "$program_pid" 2>/dev/null; then
      "$@"
      return
    fi
    sleep 0.05
  done
}

# The tools a session needs; the name of the first one missing, if any.
missing_x11_tool() {
  local tool
  for tool in Xvfb trayer xdotool xwininfo xprop xdpyinfo "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool"; return 0; }
  done
  return 1
}

# Xvfb picks the first free display number itself and writes it out once it
# takes clients, so two sessions never race for one. Fails (with Xvfb's own
# words on standard output) when no server starts.
start_x_server() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 2>"$work/xvfb.log" &
  xvfb_pid=$!
  exec 3>&-
  if ! wait_for 15 x_server_ready_or_gone || ! x_server_ready; then
    echo "Xvfb does not start here:"
    cat "$work/xvfb.log"
    return 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
  # The program on X11 through the tray of this display, nothing else: no
  # Wayland, no forced platform, and no session bus, where Qt would look for
  # a tray of another kind.
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
  export XDG_RUNTIME_DIR=$work/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
}
x_server_ready() {
  [ -s "$work/display" ] && DISPLAY=":$(head -n1 "$work/display")" xdpyinfo >/dev/null 2>&1
}
x_server_ready_or_gone() { x_server_ready || ! kill -0 "$xvfb_pid" 2>/dev/null; }

# trayer is ready once it owns the tray selection of screen 0; a program
# that starts before finds no tray. SELECTION_OWNER is the tool that asks.
start_tray() {
  trayer --edge top --align right --widthtype request --height 32 --transparent false \
    >"$work/trayer.log" 2>&1 &
  trayer_pid=$!
  wait_for 15 tray_owned || fail "trayer did not take the tray selection _NET_SYSTEM_TRAY_S0"
}
tray_owned() { "$SELECTION_OWNER" _NET_SYSTEM_TRAY_S0 >/dev/null; }

# A new printer (no state file); $terminal is its line as the program opens it.
start_printer() {
  "$BIN_DIR/fpsim" --link "$work/COM1" --control "$work/control" "$@" 2>"$work/fpsim.log" &
  fpsim_pid=$!
  wait_for 15 printer_up || fail "fpsim did not come up"
  terminal=$(readlink "$work/COM1")
}
printer_up() { [ -L "$work/COM1" ] && [ -p "$work/control" ]; }

# The number of requests the printer has answered since it started.
printer_requests() {
  local before
  before=$(wc -l <"$work/fpsim.log")
  echo show >"$work/control"
  wait_for 5 printer_showed "$before" || fail "fpsim did not answer 'show'"
  tail -n +"$((before + 1))" "$work/fpsim.log" | awk '$1 == "requests" {print $2; exit}'
}
printer_showed() { tail -n +"$(($1 + 1))" "$work/fpsim.log" | grep -q '^requests '; }

# make_bridge_directory TIP_INTERFATA: the program and the library in one
# directory, the settings, the printer's own VAT rates as the sales
# application knows them, and a receipt header and footer.
make_bridge_directory() {
  rm -rf "$bridge"
  mkdir "$bridge"
  cp "$BIN_DIR/veltar2000" "$BIN_DIR/libkordal.so" "$bridge/"
  printf '[Mag]\r\nComPort=1\r\nMultiplu=0\r\nTipInterfata=%s\r\nTipMesaj=0\r\nTitlu=VELTAR\r\nNRPOS=1\r\n' \
    "$1" >"$bridge/Conf.ini"
  printf '21.00\t11.00\t0.00\t0.00\t\r\n' >"$bridge/TVA.TXT"
  printf '%-40s\r\n' "MAGAZIN TEST" "STR. PRINCIPALA 1" "ORAS" "VA MULTUMIM" "LA REVEDERE" \
    >"$bridge/GENERALE.TXT"
}

start_program() {
  # In a sanitized build: libxkbcommon-x11, which Qt's X11 platform loads,
  # copies counted strings with strndup, and the strict string check takes
  # the missing NUL for an overflow. Every other check stays as it was set.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
  # Leaks that Qt's D-Bus module leaves at exit are not reported; every
  # other leak still fails the run. Qt's libraries are built without frame
  # pointers, so the fast unwinder stops inside them and a stack would not
  # reach the module a suppression names: the slow one walks it whole.
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}fast_unwind_on_malloc=0:suppressions=$x11_session_dir/lsan_qt_dbus.supp"
  (cd "$work" && KORDAL_COM1="$work/COM1" exec "$bridge/veltar2000" >"$work/program.out" \
    2>"$work/program.err") &
  program_pid=$!
}

program_running() { kill -0 "$program_pid" 2>/dev/null; }
program_ended() { ! program_running; }

# Whether the program has the printer's line open.
holds_terminal() {
  local fd
  for fd in /proc/"$program_pid"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$terminal" ] && return 0
  done
  return 1
}

# The program's mapped top-level windows, one "id override-redirect name" a
# line; the tray icon is not among them (it lives inside the tray).
program_windows() {
  local w pid info override
  for w in $(xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ {print $1}'); do
    pid=$(xprop -id "$w" _NET_WM_PID 2>/dev/null | awk '{print $3}')
    [ "$pid" = "$program_pid" ] || continue
    info=$(xwininfo -id "$w" 2>/dev/null) || continue
    grep -q 'Map State: IsViewable' <<<"$info" || continue
    override=$(awk '/Override Redirect State:/ {print $4}' <<<"$info")
    echo "$w $override $(sed -n 's/^xwininfo: Window id: 0x[0-9a-f]* //p' <<<"$info")"
  done
}

# The program's mapped top-level window whose name is exactly $1, if any.
window_named() {
  program_windows |
    awk -v name="\"$1\"" '$2 == "no" && substr($0, index($0, $3)) == name {print $1}'
}
has_window_named() { [ -n "$(window_named "$1")" ]; }
lacks_window_named() { [ -z "$(window_named "$1")" ]; }

# Popup menus are the program's override-redirect windows.
popup_menus() { program_windows | awk '$2 == "yes" {print $1}'; }
has_popup_menu() { [ -n "$(popup_menus)" ]; }
lacks_popup_menu() { [ -z "$(popup_menus)" ]; }

# The tray icon: the program's window embedded in trayer's panel, mapped.
tray_icon() {
  local panel icon
  for panel in $(xdotool search --class trayer 2>/dev/null); do
    icon=$(xwininfo -tree -id "$panel" 2>/dev/null |
      awk '/\("veltar2000" "VELTAR2000"\)/ {print $1; exit}')
    if [ -n "$icon" ] && xwininfo -id "$icon" 2>/dev/null | grep -q 'Map State: IsViewable'; then
      echo "$icon"
      return
    fi
  done
}

# The program shows nothing but its icon: the splash has gone, which it
# does once the main window's load (port, pre-checks) is over, and no box
# is waiting for an answer.
only_tray_icon() { [ -n "$(tray_icon)" ] && [ -z "$(program_windows)" ]; }

# Sets icon_x and icon_y to the middle of the tray icon on the screen.
locate_tray_icon() {
  local icon info
  icon=$(tray_icon)
  [ -n "$icon" ] || fail "the tray icon is gone"
  info=$(xwininfo -id "$icon")
  icon_x=$(($(awk '/Absolute upper-left X:/ {print $4}' <<<"$info") +
    $(awk '/Width:/ {print $2}' <<<"$info") / 2))
  icon_y=$(($(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info") +
    $(awk '/Height:/ {print $2}' <<<"$info") / 2))
}

# Right button on the tray icon, then the menu entry that is $1 times Down
# from the top. The popup grabs the keyboard, so the keys reach it wherever
# the focus was.
tray_menu_entry() {
  locate_tray_icon
  xdotool mousemove "$icon_x" "$icon_y" click 3
  wait_for 10 has_popup_menu || fail "no popup menu after a right click on the tray icon"
  local downs=()
  for _ in $(seq "$1"); do downs+=(Down); done
  xdotool key "${downs[@]}" Return
  wait_for 10 lacks_popup_menu || fail "the popup menu did not close after its entry"
}

# tray_test_begin BIN_DIR SELECTION_OWNER_TOOL OUTPUT_DIR: how every tray
# test opens, from its own arguments: ends the script with 77 (skipped) when
# a tool is missing or no X server starts here; otherwise the tray, a new
# printer, a bridge directory for TipInterfata 0 and the program, settled
# behind its tray icon. Sets BIN_DIR, SELECTION_OWNER and output, and
# printer_line_settings: the printer's line (stty -g) before the program
# opened it.
tray_test_begin() {
  local -r skipped=77
  BIN_DIR=$1
  SELECTION_OWNER=$2
  # shellcheck disable=SC2034 # the sourcing test writes its pictures there
  output=$3
  local tool
  if tool=$(missing_x11_tool import identify); then
    echo "SKIPPED: $tool is not installed (scripts/deps.sh installs it)"
    exit "$skipped"
  fi
  session_begin
  start_x_server || { echo "SKIPPED"; exit "$skipped"; }
  start_tray
  start_printer
  printer_line_settings=$(stty -g -F "$terminal")
  make_bridge_directory 0
  start_program
  wait_for 30 only_tray_icon || fail "the program did not settle behind its tray icon"
}
