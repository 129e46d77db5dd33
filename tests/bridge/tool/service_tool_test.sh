#!/usr/bin/env bash
# veltar2000-service against fpsim: each operation and what the printer
# recorded of it, the refusal without rights and without --yes, the one
# process on the port while the bridge runs with a sale waiting, and the VAT
# change night end to end (new TVA.TXT, trading stops with the reason, the
# day-end report, the tool writes the rates, trading starts again).
#
# Usage: service_tool_test.sh BIN_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../client/lib.sh
. "$here/../../client/lib.sh"
trap 'stop_started; rm -rf "$work"' EXIT

put_bridge
cp "$bin/veltar2000-service" "$work/bridge/"
tool() { env KORDAL_COM1="$work/COM1" "$work/bridge/veltar2000-service" "$@" >"$work/out" 2>"$work/err"; }
expect() {  # CODE WHAT OPERATION...
  local code=$1 what=$2
  shift 2
  tool "$@"
  local got=$?
  [ "$got" -eq "$code" ] || { cat "$work/out" "$work/err" >&2; fail "$what: exit $got, expected $code"; }
}
commands() { awk -v c="$1" '$2 == c' "$work/events" 2>/dev/null | wc -l; }
start_fpsim

# --- who may use it, and what needs --yes
if [ "$(id -u)" -eq 0 ]; then
  chmod o+x "$work" "$work/bridge"
  setpriv --reuid=65534 --regid=65534 --clear-groups env KORDAL_COM1="$work/COM1" \
    "$work/bridge/veltar2000-service" vat >"$work/out" 2>"$work/err"
  [ $? -eq 5 ] || fail "a user outside veltar-tech was not refused"
  grep -q "veltar-tech" "$work/err" || fail "the refusal does not name the group: $(cat "$work/err")"
fi
expect 2 "vat-write without --yes" vat-write 21 11 0 0
[ "$(commands 4)" -eq 0 ] || fail "rates were written without --yes"
expect 2 "an unknown operation" fiscalize --yes

# --- each operation
expect 0 "vat" vat
grep -q "Cote TVA: 21.00 11.00 0.00 0.00" "$work/out" || fail "vat: $(cat "$work/out")"
expect 0 "identity" identity
grep -q "Serie fiscala: ." "$work/out" || fail "identity: $(cat "$work/out")"
expect 0 "clock-set" clock-set --yes
[ "$(commands 38)" -eq 1 ] || fail "the clock was not written"
grep -q "Data/ora imprimantei: $(date +%H):" "$work/out" || fail "clock-set: $(cat "$work/out")"
expect 0 "pos" pos 3 --yes
grep -q "NRPOS=3" "$work/bridge/Conf.ini" || fail "pos: not in Conf.ini"
expect 0 "lines" lines
grep -q "MAGAZIN TEST" "$work/out" || fail "lines: $(cat "$work/out")"
expect 0 "drawer" drawer
grep -q "^Existent: " "$work/out" || fail "drawer: $(cat "$work/out")"
expect 0 "periodic-report" periodic-report 01.01.2026 31.12.2026 --detailed
grep -q "RAPORT MF DETALIAT" "$work/roll.txt" || fail "the periodic report was not printed"
expect 0 "x-report" x-report
grep -q "RAPORT X" "$work/roll.txt" || fail "the X report was not printed"
grep -aq "veltar2000-service: vat, cerut de root" "$work/bridge/Veltar.log" ||
  [ "$(id -u)" -ne 0 ] || fail "the operation is not logged with who asked"

# --- one process on the port: with the bridge running and a sale waiting
printf 'PAINE\t1\t3\tA\t\r\n' >"$work/bridge/VANZARI.TMP"
start_bridge
mv "$work/bridge/VANZARI.TMP" "$work/bridge/VANZARI.TXT"
expect 6 "while the bridge runs" vat
grep -q "systemctl stop veltar2000" "$work/err" || fail "the refusal does not say what to do"
for _ in $(seq 200); do [ -e "$work/bridge/VANZARI.TXT" ] || break; sleep 0.05; done
[ "$(receipt_count)" -eq 1 ] || fail "$(receipt_count) receipts for the waiting sale"

# --- the VAT change night: the sales application writes the new rates and
# the bridge, started again, stops trading with the reason
kill_bridge
printf '21.00\t11.00\t5.00\t0.00\t\r\n' >"$work/bridge/TVA.TXT"
start_bridge
mismatch="Cotele de TVA din imprimanta nu corespund"
for _ in $(seq 200); do grep -aq "$mismatch" "$work/bridge/ERR.TXT" 2>/dev/null && break; sleep 0.05; done
grep -aq "$mismatch" "$work/bridge/ERR.TXT" || fail "ERR.TXT does not say why: $(cat "$work/bridge/ERR.TXT")"
for _ in $(seq 100); do grep -q "trading=off" "$work/bridge/STARE.TXT" 2>/dev/null && break; sleep 0.05; done
grep -q "trading=off" "$work/bridge/STARE.TXT" || fail "trading did not stop over the new rates"
kill_bridge
# The day has a receipt: the screen's own check refuses before the Z.
expect 1 "vat-write before the day-end report" vat-write 21 11 5 0 --yes
grep -q "raportului Z" "$work/out" || fail "the refusal does not ask for the Z: $(cat "$work/out")"
expect 0 "z-report" z-report --yes
expect 0 "vat-write" vat-write 21 11 5 0 --yes
grep -q "Cote TVA in imprimanta: 21.00 11.00 5.00 0.00" "$work/out" || fail "read back: $(cat "$work/out")"
start_bridge
for _ in $(seq 100); do grep -q "trading=on" "$work/bridge/STARE.TXT" 2>/dev/null && break; sleep 0.05; done
grep -q "trading=on" "$work/bridge/STARE.TXT" || fail "trading did not start again"
printf 'APA\t1\t2\tC\t\r\n' >"$work/bridge/VANZARI.TMP"
mv "$work/bridge/VANZARI.TMP" "$work/bridge/VANZARI.TXT"
for _ in $(seq 200); do [ -e "$work/bridge/VANZARI.TXT" ] || break; sleep 0.05; done
[ "$(receipt_count)" -eq 2 ] || fail "no sale after the new rates"
echo "service_tool: every operation checked against fpsim"
