#!/usr/bin/env bash
# veltar2000-request end to end: the real bridge polling its directory
# against fpsim, one command per request kind, each checked against what
# fpsim recorded; the exit codes for refused, usage, timed out and trading
# off; and a sale whose client was killed after the drop, retried with the
# same key, printed once.
#
# Usage: request_e2e.sh BIN_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
trap 'stop_started; rm -rf "$work"' EXIT
req=("$bin/veltar2000-request" --dir "$work/bridge")
examples=$here/../../examples/requests

expect_exit() {  # CODE WHAT COMMAND...
  local code=$1 what=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$code" ] || { cat "$work/out" "$work/err" >&2; fail "$what: exit $got, expected $code"; }
}
json_field() { grep -o "\"$1\":[^,}]*" "$work/out" | head -n 1 | cut -d: -f2- | tr -d '"'; }

put_bridge
cat >"$work/sale.json" <<'JSON'
{"lines": [{"name": "Pâine albă", "quantity": 2, "price": 300, "vat": "A"},
           {"name": "Brânză", "quantity": 0.5, "price": 2000, "vat": "B", "percent": -10}],
 "adjustments": [{"kind": "percent", "value": 5, "vat": "A"}],
 "payments": [{"mode": "C", "amount": 5000}],
 "description": ["Comanda 17"]}
JSON

# --- without the bridge: nothing may be left behind by a refusal
expect_exit 2 "usage" "${req[@]}" frobnicate
expect_exit 2 "cash without amount" "${req[@]}" cash
printf '{"lines":[{"name":"Ж","quantity":1,"price":1,"vat":"A"}]}' >"$work/bad.json"
expect_exit 1 "a character outside code page 1250" "${req[@]}" sale "$work/bad.json"
grep -q "U+0416" "$work/err" || fail "the refusal does not name the character"
expect_exit 1 "function 99" "${req[@]}" function 99
expect_exit 1 "a buyer tax code with a wrong control digit" "${req[@]}" --buyer-tax-code RO14399841 sale "$examples/VANZARI.TXT"
grep -q "buyer_tax_code" "$work/err" || fail "the bad buyer tax code is not named by its field"
expect_exit 1 "a periodic report ending before it starts" "${req[@]}" periodic-report 2026-12-31 2026-12-01
ls "$work/bridge" | grep -qiE '^(VANZARI|FCT|CIF|RAPPER)\.TXT$' && fail "a refused request was written"
printf 'trading=off\r\ntrading_reason=Au trecut 24 de ore de la primul bon fiscal.\r\n' >"$work/bridge/STARE.TXT"
expect_exit 4 "trading off" "${req[@]}" sale "$work/sale.json"
grep -q "24 de ore" "$work/err" || fail "trading off without its reason"
expect_exit 4 "status with trading off" "${req[@]}" status
# Installed beside a bridge whose veltar.dir names the bridge directory, it
# serves that directory without --dir; a veltar.dir naming nothing stops it.
mkdir -p "$work/program"
cp "$bin/veltar2000-request" "$work/program/"
printf '%s/\r\n' "$work/bridge" >"$work/program/veltar.dir"
expect_exit 4 "the directory of veltar.dir" "$work/program/veltar2000-request" status
printf 'relative/dir\r\n' >"$work/program/veltar.dir"
expect_exit 2 "a veltar.dir naming no directory" "$work/program/veltar2000-request" status
grep -q "veltar.dir" "$work/err" || fail "the bad veltar.dir is not named"
rm "$work/bridge/STARE.TXT"
expect_exit 3 "no bridge" "${req[@]}" --timeout 0.3 drawer
grep -q "pending" "$work/err" || fail "a timed-out request does not say it is pending"
rm "$work/bridge/SERTAR.TXT"

# --- the killed client: the sale is dropped, the client dies, the bridge
# comes later and the retry with the same key answers without printing again
start_fpsim
"${req[@]}" --key kill-1 --timeout 60 sale "$work/sale.json" >/dev/null 2>&1 &
client=$!
for _ in $(seq 200); do [ -e "$work/bridge/VANZARI.TXT" ] && break; sleep 0.02; done
[ -e "$work/bridge/VANZARI.TXT" ] || fail "the sale was not dropped"
kill -KILL "$client"
wait "$client" 2>/dev/null
start_bridge
expect_exit 0 "the retry of the killed client" "${req[@]}" --json --key kill-1 sale "$work/sale.json"
first=$(json_field receipt)
expect_exit 0 "a second retry" "${req[@]}" --json --key kill-1 sale "$work/sale.json"
[ "$(json_field receipt)" = "$first" ] || fail "the retries got receipts $first and $(json_field receipt)"
[ "$(json_field replayed)" = "true" ] || fail "the second retry was not answered from the journal"
[ "$(receipt_count)" -eq 1 ] || fail "$(receipt_count) receipts for one sale"
[ "$(receipts_of "$(printf 'P\xe2ine alb\xe3')")" = "$first" ] || fail "fpsim's receipt is not $first"
grep -q "Comanda 17" "$work/roll.txt" || fail "the description line was not printed"
expect_exit 1 "the same key with another sale" "${req[@]}" --key kill-1 sale "$examples/VANZARI.TXT"

# --- one command per request kind
expect_exit 0 "a native sale" "${req[@]}" --json --buyer-tax-code ro14399840 sale "$examples/VANZARI.TXT"
native=$(json_field receipt)
[ "$(receipts_of "Detergent lichid 2L")" = "$native" ] || fail "the native sale is not receipt $native"
grep -q "CIF CUMPARATOR: RO14399840" "$work/roll.txt" || fail "the buyer's tax code is not on the receipt"
[ "$(json_field buyer_tax_code)" = "RO14399840" ] || fail "the answer does not carry the buyer's code: $(cat "$work/out")"
[ "$(json_field fiscal_series)" != "null" ] && [ "$(json_field z_number)" != "null" ] &&
  [ "$(json_field printed_at)" != "null" ] || fail "the answer lacks the receipt's identity: $(cat "$work/out")"

expect_exit 0 "display" "${req[@]}" display "Bună ziua"
show_display | grep -aq "Bun$(printf '\xe3') ziua" || fail "the display does not show the text"

before=$(awk '$2 == 37' "$work/events" | wc -l)
expect_exit 0 "drawer" "${req[@]}" drawer
[ "$(awk '$2 == 37' "$work/events" | wc -l)" -gt "$before" ] || fail "the drawer was not opened"

expect_exit 0 "cash" "${req[@]}" --json cash 150
drawer=$(json_field drawer)
[ -n "$drawer" ] || fail "cash: no drawer sum"
expect_exit 0 "cash out" "${req[@]}" --json cash -50
[ "$(json_field drawer)" = "$((drawer - 50))" ] || fail "cash out: drawer $(json_field drawer), expected $((drawer - 50))"

expect_exit 0 "function 32" "${req[@]}" --json function 32
json_field reply | grep -qE '^[0-9]{2}\.[0-9]{2}\.[0-9]{4} ' || fail "function 32: no date in '$(cat "$work/out")'"

printf 'TEST NEFISCAL\nLinia doi\n' >"$work/nf.txt"
expect_exit 0 "nonfiscal" "${req[@]}" nonfiscal "$work/nf.txt"
grep -q "TEST NEFISCAL" "$work/roll.txt" || fail "the non-fiscal receipt was not printed"

before=$(awk '$2 == 33' "$work/events" | wc -l)
expect_exit 0 "x-report" "${req[@]}" x-report
[ "$(awk '$2 == 33' "$work/events" | wc -l)" -gt "$before" ] || fail "no report command for the X report"

expect_exit 0 "periodic-report" "${req[@]}" --json periodic-report 2026-01-01 2026-12-31 detailed
grep -q "RAPORT MF DETALIAT" "$work/roll.txt" || fail "the periodic report was not printed"
[ "$(json_field printed)" = "true" ] || fail "periodic-report: $(cat "$work/out")"

expect_exit 0 "z-report" "${req[@]}" --json z-report --timeout 120
grep -q '"counter_a":[0-9]' "$work/out" || fail "z-report: no figures as numbers in '$(cat "$work/out")'"
tr -d '\r' <"$work/bridge/RSPRAPZ.TXT" | grep -qF "$(json_field line | tr -d '"')" || fail "z-report: not RSPRAPZ.TXT's line"

expect_exit 0 "status" "${req[@]}" --json status
[ "$(receipt_count)" -eq 2 ] || fail "$(receipt_count) receipts for two sales"
echo "request_e2e: every request carried out, answers checked against fpsim"
