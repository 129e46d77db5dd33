#!/usr/bin/env bash
# The program under systemd's eye, without systemd: a socket of the test's
# own stands for NOTIFY_SOCKET (notify_listener), WATCHDOG_USEC asks for a
# beat. The bridge, without a display and without an operator's tray, on
# fpsim: READY=1 once its start checks decided, STATUS= with the trading
# line, WATCHDOG=1 at half the watchdog time from its loop; then a printer
# that holds its line (fpsim reads nothing more) keeps the bridge inside one
# command for the library's 6-second time-out, and the beats stop for longer
# than the watchdog time, so systemd would end it and start it again. The
# beats come back once the bridge is out of the command.
#
# Usage: watchdog_test.sh BIN_DIR LISTENER
set -euo pipefail
bin=$1
listener=$2
work=$(mktemp -d)
bridge=$work/bridge
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work/notify.log" "$bridge/Veltar.log" "$work/err" "$work/fpsim.log" "$work/events"; do
    [ -s "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }
  done
  exit 1
}

"$listener" "$work/notify" 60 >"$work/notify.log" &
pids+=($!)
"$bin/fpsim" --link "$work/COM1" --state "$work/state" --journal "$work/roll.txt" \
  --control "$work/ctl" --events "$work/events" 2>>"$work/fpsim.log" &
pids+=($!)
for _ in $(seq 100); do [ -L "$work/COM1" ] && [ -p "$work/ctl" ] && [ -S "$work/notify" ] && break; sleep 0.05; done
[ -L "$work/COM1" ] && [ -S "$work/notify" ] || fail "fpsim or the listener did not come up"

mkdir "$bridge"
cp "$bin/veltar2000" "$bin/libkordal.so" "$bridge/"
printf '[Mag]\r\nComPort=1\r\nMultiplu=0\r\nTipInterfata=0\r\nTipMesaj=0\r\nTitlu=VELTAR\r\n' >"$bridge/Conf.ini"
printf '21\t11\t0\t0\t\r\n' >"$bridge/TVA.TXT"

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u WATCHDOG_PID LC_NUMERIC=C.UTF-8 \
  KORDAL_COM1="$work/COM1" NOTIFY_SOCKET="$work/notify" WATCHDOG_USEC=2000000 \
  "$bridge/veltar2000" 2>"$work/err" &
pids+=($!)

for _ in $(seq 100); do grep -q ' READY=1$' "$work/notify.log" && break; sleep 0.1; done
grep -q ' READY=1$' "$work/notify.log" || fail "no READY=1"
grep -q ' STATUS=Tranzactii pornite$' "$work/notify.log" || fail "no STATUS= with trading on"
# The status before the checks decided came first.
head -n 1 "$work/notify.log" | grep -q 'STATUS=Tranzactii oprite: VELTAR2000 porneste' ||
  fail "the first message is not the starting status"
sleep 3.5
beats() { grep ' WATCHDOG=1$' "$work/notify.log" | cut -d' ' -f1; }
[ "$(beats | wc -l)" -ge 3 ] || fail "fewer than 3 beats in 3.5 s with a 2 s watchdog"
# The largest gap between two beats of an idle bridge: inside the 2 s after
# which systemd would end it (the beat is sent every second).
max_gap() { beats | awk -v from="$1" '$1 >= from { if (p != "" && $1 - p > m) m = $1 - p; p = $1 } END { print m + 0 }'; }
idle_gap=$(max_gap 0)
[ "$idle_gap" -lt 1900 ] || fail "idle beats $idle_gap ms apart"
[ -s "$bridge/Veltar.metrics" ] || fail "no Veltar.metrics"
grep -qx 'veltar2000_trading_on 1' "$bridge/Veltar.metrics" || fail "metrics do not say trading on"

# The printer stops reading after the next frame: the drawer of a sale is
# answered, the state query after it waits for the time-out.
last=$(grep -Eo '^[0-9]+' "$work/events" | tail -n 1)
echo "hold-after $((last + 1))" >"$work/ctl"
sleep 0.3
stuck_from=$(tail -n 1 "$work/notify.log" | cut -d' ' -f1)
printf 'PAINE\t1\t3\tA\t\r\n$\tC\t3\t\r\n' >"$bridge/.v" && mv "$bridge/.v" "$bridge/VANZARI.TXT"
sleep 8
echo release >"$work/ctl"
stuck_gap=$(max_gap "$stuck_from")
[ "$stuck_gap" -gt 2000 ] || fail "beats went on (largest gap $stuck_gap ms) while the bridge was inside a command"
# The command under way when the hold ended still waits out its time-out;
# then the sale goes on and the loop turns again: beats a second apart.
before=$(beats | wc -l)
for _ in $(seq 150); do [ "$(beats | wc -l)" -ge $((before + 3)) ] && break; sleep 0.1; done
[ "$(beats | wc -l)" -ge $((before + 3)) ] || fail "the beats did not come back after the hold"
for _ in $(seq 100); do [ -e "$bridge/VANZARI.TXT" ] || break; sleep 0.1; done
[ ! -e "$bridge/VANZARI.TXT" ] || fail "the sale was not finished after the hold"
echo "idle gap ${idle_gap} ms, stuck gap ${stuck_gap} ms"
