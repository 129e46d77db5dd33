#!/usr/bin/env bash
# Three bridges on three printers on one machine, in the layout of the
# template unit veltar2000@NAME.service: the program installed in one folder
# with instances/NAME/veltar.env and veltar.dir beside it, each bridge started
# by the launcher with --instance NAME in its own directory, each printer an
# fpsim on TCP (127.0.0.1). One veltar2000-http, from the same folder, serves
# them all. Three sales go at once, one to each printer, while printer till2
# has its cable pulled: till1 and till3 print theirs at once, till2 prints
# its own once the cable is back, and every sale is printed exactly once on
# its own printer. The same idempotency key on each printer is three sales.
#
# Usage: several_printers.sh BIN_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
. "$(dirname "$0")/lib.sh"
trap 'stop_started; [ -n "${VELTAR_KEEP:-}" ] || rm -rf "$work"' EXIT
for f in veltar2000 libkordal.so fpsim veltar2000-http veltar2000-request; do
  [ -e "$bin/$f" ] || { echo "several_printers: $bin/$f missing" >&2; exit 2; }
done

names="till1 till2 till3"
opt=$work/opt
lib=$work/lib
mkdir -p "$opt" "$lib"
cp "$bin/veltar2000" "$bin/libkordal.so" "$bin/veltar2000-http" "$bin/veltar2000-request" "$opt/"
cp "$source_dir/packaging/veltar2000-start" "$opt/"
chmod +x "$opt/veltar2000-start"

for name in $names; do
  p=$work/printer-$name
  mkdir -p "$p"
  "$bin/fpsim" --listen 127.0.0.1:0 --state "$p/state" --receipts "$p/receipts" \
    --control "$p/ctl" --events "$p/events" 2>>"$p/fpsim.log" &
  pids_started+=("$!")
  for _ in $(seq 200); do
    grep -q '^fpsim: listening on' "$p/fpsim.log" 2>/dev/null && [ -p "$p/ctl" ] && break
    sleep 0.02
  done
  printer_port=$(sed -n 's/^fpsim: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$p/fpsim.log")
  [ -n "$printer_port" ] || fail "fpsim for $name did not listen"
  # What veltar2000-setup --instance NAME --port tcp://... makes.
  d=$lib/$name
  mkdir -p "$d" "$opt/instances/$name"
  printf '[Mag]\r\nComPort=1\r\n' >"$d/Conf.ini"
  printf '21.00\t11.00\t0.00\t0.00\t\r\n' >"$d/TVA.TXT"
  printf 'MAGAZIN %s\r\nStr. Lunga 1\r\nCIF RO123\r\nVa multumim!\r\nLa revedere\r\n' "$name" >"$d/GENERALE.TXT"
  printf 'LC_NUMERIC=C.UTF-8\nKORDAL_COM1=tcp://127.0.0.1:%s\n' "$printer_port" >"$opt/instances/$name/veltar.env"
  printf '%s\n' "$d" >"$opt/instances/$name/veltar.dir"
  # As the template's ExecStart does, without a display.
  (cd "$d" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LC_ALL \
     "$opt/veltar2000-start" --instance "$name" >>"$work/bridge-$name.out" 2>&1) &
  pids_started+=("$!")
done

# pctl NAME LINE: a control line to that printer's fpsim, taken.
pctl() {
  local p=$work/printer-$1 before _
  before=$(grep -c "^fpsim: control: " "$p/fpsim.log")
  echo "$2" >"$p/ctl"
  for _ in $(seq 200); do
    [ "$(grep -c "^fpsim: control: " "$p/fpsim.log")" -gt "$before" ] && return 0
    sleep 0.02
  done
  fail "fpsim for $1 did not take '$2'"
}
receipts() { local n; n=$(grep -c "^RECEIPT" "$work/printer-$1/receipts" 2>/dev/null); echo "${n:-0}"; }

# Trading has started on a printer once its bridge read the VAT rates.
deadline=$(( $(date +%s) + kBridgeStartSeconds ))
for name in $names; do
  until awk '$2 == 15' "$work/printer-$name/events" 2>/dev/null | grep -q .; do
    [ "$(date +%s)" -lt "$deadline" ] || fail "the bridge of $name did not start trading"
    sleep 0.05
  done
done

rm -f "$work/port"
"$opt/veltar2000-http" --dir "$lib" --port 0 --port-file "$work/port" --timeout 90 2>>"$work/http.log" &
pids_started+=("$!")
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.02; done
[ -s "$work/port" ] || fail "veltar2000-http did not start"
base="http://127.0.0.1:$(cat "$work/port")"

code=$(curl -s -o "$work/list" -w '%{http_code}' "$base/v1/printers")
[ "$code" = 200 ] || fail "GET /v1/printers: $code"
for name in default $names; do
  grep -q "\"name\":\"$name\"" "$work/list" || fail "/v1/printers does not list $name: $(cat "$work/list")"
done
code=$(curl -s -o "$work/answer" -w '%{http_code}' "$base/v1/printers/till9/status")
[ "$code" = 404 ] && grep -q 'no printer named till9' "$work/answer" || fail "an unknown printer: $code $(cat "$work/answer")"
code=$(curl -s -o "$work/answer" -w '%{http_code}' "$base/v1/printers/till1/nothing")
[ "$code" = 404 ] && grep -q 'no such endpoint' "$work/answer" || fail "an unknown route of till1: $code $(cat "$work/answer")"

# The cable of till2 pulled, then three sales at once, each with the same key.
pctl till2 "net-refuse on"
pctl till2 net-drop
for name in $names; do
  curl -s -o "$work/answer-$name" -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
    -H 'Idempotency-Key: shift-1-sale-1' --data-binary "$(sale_body "ART-$name")" \
    "$base/v1/printers/$name/sale" >"$work/code-$name" &
done
# The two others are not held up by till2.
deadline=$(( $(date +%s) + 30 ))
for name in till1 till3; do
  until [ "$(receipts "$name")" = 1 ]; do
    [ "$(date +%s)" -lt "$deadline" ] || fail "$name did not print while till2 was away"
    sleep 0.05
  done
done
[ "$(receipts till2)" = 0 ] || fail "till2 printed without its cable"
pctl till2 "net-refuse off"
wait_codes() {
  local name deadline=$(( $(date +%s) + 120 ))
  for name in $names; do
    until [ -s "$work/code-$name" ]; do
      [ "$(date +%s)" -lt "$deadline" ] || fail "no answer for the sale on $name"
      sleep 0.05
    done
  done
}
wait_codes
for name in $names; do
  [ "$(cat "$work/code-$name")" = 200 ] || fail "the sale on $name: $(cat "$work/code-$name") $(cat "$work/answer-$name")"
  [ "$(receipts "$name")" = 1 ] || fail "$name printed $(receipts "$name") receipts"
  grep -q "ART-$name" "$work/printer-$name/receipts" || fail "the sale of $name is not on its printer"
done
# The same key again on till2: its first receipt, nothing printed again.
first=$(answer_field receipt "$work/answer-till2")
code=$(post /v1/printers/till2/sale "$(sale_body ART-till2)" -H 'Idempotency-Key: shift-1-sale-1')
[ "$code" = 200 ] && [ "$(answer_field receipt)" = "$first" ] || fail "the retry on till2: $code $(cat "$work/answer")"
[ "$(receipts till2)" = 1 ] || fail "the retry on till2 printed again"
# Each bridge said once that its printer went and once that it came back.
said=$(tr -d '\r' <"$lib/till2/Veltar.log" | grep -ac 'Portul 1 (tcp://')
[ "$said" = 2 ] || fail "till2's log has $said port lines"
# The command-line client reaches a printer by name.
"$opt/veltar2000-request" --printer till3 status >"$work/cli" 2>&1 || fail "veltar2000-request --printer till3: $(cat "$work/cli")"
echo "three printers, three sales, each printed once on its own printer; till2's fault stayed its own"
