#!/usr/bin/env bash
# The poison table: each row drops one bad request into a running bridge
# (the program without a display, polling; the Qt program with an operator's
# boxes on the offscreen platform, attended) and into unattended passes
# (TipInterfata=1), then a good sale. In every row the program is still
# running (or ends its pass normally), no receipt is left open, the good
# sale prints exactly once, ERR.TXT and STARE.TXT name the refusal, and the
# bad file stays untaken until it changes. Each running row ends with
# SIGTERM: STARE.TXT says trading=off within a second.
# Usage: poison_test.sh BUILD_BIN_DIR (POISON_ROWS=N: only the first N rows)
set -u
bin=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/veltar-poison.XXXXXX)
trap 'stop_printer; [ -n "${http_pid:-}" ] && kill "$http_pid" 2>/dev/null; [ -n "${bridge_pid:-}" ] && kill -KILL "$bridge_pid" 2>/dev/null; [ -z "${POISON_KEEP:-}" ] && rm -rf "$work"' EXIT
. "$(dirname "$0")/../abuse/common.sh"

fail=0
check() {  # what condition...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL [$row/$mode] $what" >&2
    fail=1
  fi
}
key() { grep -a "^$2=" "$1/STARE.TXT" 2>/dev/null | head -n 1 | cut -d= -f2- | tr -d '\r'; }
wait_for() {  # seconds command...: polls every 50 ms
  local limit=$(( $1 * 20 ))
  shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.05; done
  return 1
}
gone() { [ ! -e "$1" ]; }
trading_is() { test "$(key "$d/bridge" trading)" = "$1"; }
refusal_named() { test -n "$(key "$d/bridge" refused_request)"; }
closed() { local n; n=$(receipts_closed "$1"); echo "${n:-0}"; }
# The bad request of each row: file name, content (printf format; @N: N
# bytes, more than the bridge reads of a request).
rows=(
  "sale-line-without-tab|VANZARI.TXT|PAINE\t1\t3\tA\r\n"
  "payment-without-tab|VANZARI.TXT|PAINE\t1\t3\tA\t\r\n\$\tC\t3\r\n"
  "payment-mode|VANZARI.TXT|PAINE\t1\t3\tA\t\r\n\$\tX\t3\t\r\n"
  "lone-line-feed|VANZARI.TXT|PAINE\t1\t3\tA\t\n"
  "number-too-large|VANZARI.TXT|PAINE\t1\t3\tA\t\r\n\$\tC\t99999999999\t\r\n"
  "negative-group|VANZARI.TXT|APA\t2\t10\tB\t\r\n%%\t:\t-30\tB\t\r\nPAINE\t1\t5\tA\t\r\n"
  "negative-subtotal|VANZARI.TXT|APA\t-1\t10\tB\t\r\n"
  "discount-on-empty-group|VANZARI.TXT|APA\t2\t10\tB\t\r\n%%\t,\t-5\tA\t\r\n"
  "markup-over-100|VANZARI.TXT|APA\t2\t10\tB\t\r\n%%\t,\t150\tB\t\r\n"
  "too-large-to-read|VANZARI.TXT|@600000"
  "cash-decimals-in-old-lei|SUME.TXT|150.50\r\n"
  "cash-beyond-the-field|SUME.TXT|4294967296\r\n"
  "function-never-answered|FCT.TXT|99\r\n"
)
good='LAPTE\t1\t7\tC\t\r\n$\tC\t7\t\r\n'

lay_out() {  # DIR TIPINTERFATA
  lay_out_bridge "$1"
  sed -i "s/TipInterfata=1/TipInterfata=$2/" "$1/Conf.ini"
}
put() {  # PATH CONTENT: written under another name, then renamed into place
  case $2 in
    @*) head -c "${2#@}" /dev/zero | tr '\0' 'x' >"$1.tmp" ;;
    *) printf "$2" >"$1.tmp" ;;
  esac
  mv "$1.tmp" "$1"
}
# launch MODE ROW_DIR: the program in the background, its id in $bridge_pid.
# polling: without a display; attended: the Qt program, its boxes on the
# offscreen platform (answered as nobody can see them, in the log).
launch() {
  local platform=()
  [ "$1" = attended ] && platform=(QT_QPA_PLATFORM=offscreen)
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LC_ALL "${platform[@]}" LC_NUMERIC=C.UTF-8 \
    KORDAL_COM1="$2/printer/COM1" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
    "$2/bridge/veltar2000" >>"$2/out" 2>>"$2/err" </dev/null &
  bridge_pid=$!
}

[ -n "${POISON_ROWS:-}" ] && rows=("${rows[@]:0:$POISON_ROWS}")
for mode in polling attended; do
for r in "${rows[@]}"; do
  IFS='|' read -r row name content <<<"$r"
  d=$work/$row-$mode
  lay_out "$d/bridge" 0
  start_printer "$d/printer" || exit 1
  launch "$mode" "$d"
  wait_for 20 trading_is on || echo "[$row/$mode] trading never on" >&2
  put "$d/bridge/$name" "$content"
  dropped=$(date +%s%N)
  wait_for 10 refusal_named
  answered=$(date +%s%N)
  echo "$row/$mode $(( (answered - dropped) / 1000000 ))" >>"$work/times"
  check "still running" kill -0 "$bridge_pid"
  check "refused in STARE.TXT" test "$(key "$d/bridge" refused_request)" = "$name"
  check "ERR.TXT written" test -s "$d/bridge/ERR.TXT"
  check "nothing printed" test "$(closed "$d/printer")" = 0
  sleep 2.5  # a tick or more: the refused file is not taken again
  check "bad file untaken" test -e "$d/bridge/$name"
  check "no receipt open" test "$(key "$d/bridge" receipt_open)" != fiscal
  mv "$d/bridge/$name" "$d/bridge/$name.bad"
  printf "$good" >"$d/bridge/VANZARI.tmp" && mv "$d/bridge/VANZARI.tmp" "$d/bridge/VANZARI.TXT"
  check "good sale taken" wait_for 15 gone "$d/bridge/VANZARI.TXT"
  check "good sale printed once" test "$(closed "$d/printer")" = 1
  check "refusal forgotten" test -z "$(key "$d/bridge" refused_request)"
  kill -TERM "$bridge_pid"
  check "trading=off within a second of SIGTERM" wait_for 1 trading_is off
  check "stop reason" test "$(key "$d/bridge" trading_reason)" = "Programul VELTAR2000 este inchis."
  wait "$bridge_pid"
  check "ended cleanly after SIGTERM" test $? = 0
  bridge_pid=
  stop_printer
done
done

mode=unattended
for r in "${rows[@]}"; do
  IFS='|' read -r row name content <<<"$r"
  d=$work/$row-unattended
  lay_out "$d/bridge" 1
  start_printer "$d/printer" || exit 1
  put "$d/bridge/$name" "$content"
  run_bridge "$d/bridge" "$d/printer" 60 "$d/run1"
  check "first pass ends normally" test "$(cat "$d/run1.status")" = 0
  check "ERR.TXT written" test -s "$d/bridge/ERR.TXT"
  check "refused in STARE.TXT" test "$(key "$d/bridge" refused_request)" = "$name"
  run_bridge "$d/bridge" "$d/printer" 60 "$d/run2"
  check "second pass ends normally" test "$(cat "$d/run2.status")" = 0
  check "bad file untaken" test -e "$d/bridge/$name"
  check "nothing printed" test "$(closed "$d/printer")" = 0
  mv "$d/bridge/$name" "$d/bridge/$name.bad"
  printf "$good" >"$d/bridge/VANZARI.TXT"
  run_bridge "$d/bridge" "$d/printer" 60 "$d/run3"
  check "good sale printed once" test "$(closed "$d/printer")" = 1
  check "good sale taken" test ! -e "$d/bridge/VANZARI.TXT"
  stop_printer
done

# --- the same refusals through both clients, each answered within a second:
# the sales and the cash the clients can see are wrong are refused by them (exit 1, 422,
# naming the field); a total the printer refuses mid-receipt (fpsim
# total-refusal) by the bridge (exit 1, 502); the bridge ended under a
# waiting sale (exit 4, 503).
mode=clients
ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
# name | CLI command (@: the body's file) | HTTP path | body | field named.
# The last row: cash the printer would cut, fpsim counting whole old lei
# (STARE.TXT says printer_decimals=0).
client_rows=(
  'negative-group|sale @|/v1/sale|{"lines":[{"name":"APA","quantity":2,"price":10,"vat":"B"},{"name":"PAINE","quantity":1,"price":50,"vat":"A"}],"adjustments":[{"kind":"amount","value":-30,"vat":"B"}]}|adjustments[0].value'
  'negative-subtotal|sale @|/v1/sale|{"lines":[{"name":"APA","quantity":-1,"price":10,"vat":"B"}]}|lines'
  'discount-on-empty-group|sale @|/v1/sale|{"lines":[{"name":"APA","quantity":2,"price":10,"vat":"B"}],"adjustments":[{"kind":"percent","value":-5,"vat":"A"}]}|adjustments[0].vat'
  'markup-over-100|sale @|/v1/sale|{"lines":[{"name":"APA","quantity":2,"price":10,"vat":"B"}],"adjustments":[{"kind":"percent","value":100.5,"vat":"B"}]}|adjustments[0].value'
  'cash-decimals-in-old-lei|cash 150.50|/v1/cash|{"amount":150.5}|amount'
)
d=$work/clients
lay_out "$d/bridge" 0
start_printer "$d/printer" || exit 1
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LC_ALL LC_NUMERIC=C.UTF-8 \
  KORDAL_COM1="$d/printer/COM1" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
  "$d/bridge/veltar2000" >"$d/out" 2>"$d/err" </dev/null &
bridge_pid=$!
wait_for 20 trading_is on
"$bin/veltar2000-http" --dir "$d/bridge" --port 0 2>"$d/http.err" &
http_pid=$!
port=
for _ in $(seq 100); do
  port=$(grep -o '127.0.0.1:[0-9]*' "$d/http.err" | head -n 1 | cut -d: -f2)
  [ -n "$port" ] && break
  sleep 0.05
done
req=("$bin/veltar2000-request" --dir "$d/bridge" --timeout 30)
for r in "${client_rows[@]}"; do
  IFS='|' read -r row command path body field <<<"$r"
  printf '%s' "$body" >"$d/$row.json"
  read -r -a words <<<"${command//@/$d/$row.json}"
  t=$(date +%s%N)
  "${req[@]}" "${words[@]}" >"$d/cli.out" 2>"$d/cli.err"
  code=$?
  echo "cli $row $(ms "$t")" >>"$work/client-times"
  check "cli exit 1" test "$code" = 1
  check "cli names $field" grep -qF "$field" "$d/cli.err"
  t=$(date +%s%N)
  status=$(curl -s -o "$d/http.out" -w '%{http_code}' "http://127.0.0.1:$port$path" \
    -H 'Content-Type: application/json' --data-binary @"$d/$row.json")
  echo "http $row $(ms "$t")" >>"$work/client-times"
  check "http 422" test "$status" = 422
  check "http names $field" grep -qF "\"field\":\"$field\"" "$d/http.out"
done
check "no cash request left" test ! -e "$d/bridge/SUME.TXT"
check "nothing printed by the client rows" test "$(closed "$d/printer")" = 0
good_json='{"lines":[{"name":"LAPTE","quantity":1,"price":7,"vat":"C"}]}'
printf '%s' "$good_json" >"$d/good.json"
control "$d/printer" "power-loss lose"
for via in cli http; do
  row=total-refused-mid-receipt
  control "$d/printer" "total-refusal on"
  sleep 0.2
  t=$(date +%s%N)
  if [ $via = cli ]; then
    "${req[@]}" sale "$d/good.json" >"$d/cli.out" 2>"$d/cli.err"
    code=$?
    check "cli exit 1 on a mid-receipt refusal" test "$code" = 1
    check "cli says what to do" grep -qF "Opriti si apoi reporniti imprimanta" "$d/cli.err"
  else
    code=$(curl -s -o "$d/http.out" -w '%{http_code}' "http://127.0.0.1:$port/v1/sale" \
      -H 'Content-Type: application/json' --data-binary @"$d/good.json")
    check "http 502 on a mid-receipt refusal" test "$code" = 502
  fi
  echo "$via $row $(ms "$t")" >>"$work/client-times"
  check "bridge still running" kill -0 "$bridge_pid"
  check "refused sale taken back" test ! -e "$d/bridge/VANZARI.TXT"
  control "$d/printer" "total-refusal off"
  control "$d/printer" "power-fail"
  sleep 0.3
done
"${req[@]}" sale "$d/good.json" >"$d/cli.out" 2>"$d/cli.err"
check "a good sale prints after the power cycle" test $? = 0
check "printed once" test "$(closed "$d/printer")" = 1
# A queue of callers: sale A held by paper out; sale B (another key) is
# kept from its turn and answered busy (exit 5), nothing written; A prints
# once when the paper is back, B never, until it is sent again.
row=queue
printf '%s' '{"lines":[{"name":"IAURT","quantity":1,"price":4,"vat":"C"}]}' >"$d/b.json"
control "$d/printer" "paper-out on"
"${req[@]}" --key queue-a sale "$d/good.json" >"$d/a.out" 2>"$d/a.err" &
a_pid=$!
wait_for 5 test -e "$d/bridge/VANZARI.TXT"
"${req[@]}" --timeout 2 --key queue-b sale "$d/b.json" >"$d/b.out" 2>"$d/b.err"
check "B busy behind A (exit 5)" test $? = 5
control "$d/printer" "paper-out off"
wait "$a_pid"
check "A done" test $? = 0
check "A printed once, B not" test "$(closed "$d/printer")" = 2
check "B never printed" test "$(grep -c IAURT "$d/printer/receipts" 2>/dev/null || true)" = 0
"${req[@]}" --key queue-b sale "$d/b.json" >"$d/b.out" 2>"$d/b.err"
check "B sent again is done" test $? = 0
check "B printed once" test "$(closed "$d/printer")" = 3
# The bridge ends under a waiting sale.
control "$d/printer" "paper-out on"
( sleep 1; kill -TERM "$bridge_pid" ) &
t=$(date +%s%N)
"${req[@]}" sale "$d/good.json" >"$d/cli.out" 2>"$d/cli.err"
code=$?
stop_ms=$(ms "$t")
echo "cli bridge-ended $(( stop_ms > 1000 ? stop_ms - 1000 : 0 ))" >>"$work/client-times"
check "cli exit 4 when the bridge ends" test "$code" = 4
check "the ended bridge's sale taken back" test ! -e "$d/bridge/VANZARI.TXT"
wait "$bridge_pid"
bridge_pid=
kill "$http_pid" 2>/dev/null
wait "$http_pid" 2>/dev/null
stop_printer
# --- a stop: SIGTERM while idle, right after a sale is dropped, while the
# sale waits for paper (the receipt open, lines on it), and once a sample of
# the sale's commands have been answered (the printer goes on answering), in
# both programs. STARE.TXT says trading=off within a second, the program
# ends with 0, and the next start finishes the sale exactly once.
last_frame() { awk '$1 ~ /^[0-9]+$/ {n = $1} END {print n + 0}' "$d/printer/events" 2>/dev/null; }
reached() { [ "$(last_frame)" -ge "$1" ]; }
# Twelve lines: a receipt long enough that finishing it would outlast the second.
sale_text=$(for i in $(seq 12); do printf 'ART%s\\t1\\t3\\tA\\t\\r\\n' "$i"; done; printf '$\\tC\\t36\\t\\r\\n')
for mode in polling attended; do
  for when in idle at-drop paper-out after-1 after-3 after-6 after-10 after-15; do
    row=sigterm-$when
    d=$work/$row-$mode
    lay_out "$d/bridge" 0
    start_printer "$d/printer" || exit 1
    launch "$mode" "$d"
    wait_for 20 trading_is on || echo "[$row/$mode] trading never on" >&2
    case $when in
      idle) ;;
      at-drop) put "$d/bridge/VANZARI.TXT" "$sale_text" ;;
      paper-out)
        # The receipt open with lines on it, then the paper runs out.
        target=$(( $(last_frame) + 6 ))
        put "$d/bridge/VANZARI.TXT" "$sale_text"
        wait_for 10 reached "$target"
        control "$d/printer" "paper-out on"
        sleep 1.5
        ;;
      after-*)
        target=$(( $(last_frame) + ${when#after-} ))
        put "$d/bridge/VANZARI.TXT" "$sale_text"
        wait_for 10 reached "$target" || echo "[$row/$mode] frame $target never came" >&2
        ;;
    esac
    signalled=$(date +%s%N)
    kill -TERM "$bridge_pid"
    check "trading=off within a second of SIGTERM" wait_for 1 trading_is off
    echo "$row/$mode $(( ($(date +%s%N) - signalled) / 1000000 ))" >>"$work/stop-times"
    check "stop reason" test "$(key "$d/bridge" trading_reason)" = "Programul VELTAR2000 este inchis."
    wait "$bridge_pid"
    check "ended cleanly" test $? = 0
    control "$d/printer" "paper-out off"
    if [ "$when" != idle ]; then
      launch "$mode" "$d"
      check "the next start finishes the sale" wait_for 20 gone "$d/bridge/VANZARI.TXT"
      check "printed exactly once" test "$(closed "$d/printer")" = 1
      # Several lines in, the stop came between two of the receipt's commands.
      case $when in
        after-1 | after-3 | at-drop) ;;
        *) check "the stop cut the receipt and the next start resumed it" \
             grep -aq "se reia dupa o intrerupere" "$d/bridge/Veltar.log" ;;
      esac
      kill -TERM "$bridge_pid"
      wait "$bridge_pid"
    fi
    bridge_pid=
    stop_printer
  done
done

if [ -s "$work/client-times" ]; then
  sort -k3 -n "$work/client-times" | awk '{t[NR]=$3} END {printf "drop-to-answer through the clients, ms: p50 %d, worst %d over %d calls\n", t[int((NR+1)/2)], t[NR], NR}'
fi

if [ -s "$work/stop-times" ]; then
  sort -k2 -n "$work/stop-times" | awk '{t[NR]=$2} END {printf "SIGTERM to trading=off in STARE.TXT, ms: p50 %d, worst %d over %d stops\n", t[int((NR+1)/2)], t[NR], NR}'
fi

if [ -s "$work/times" ]; then
  sort -k2 -n "$work/times" | awk '{t[NR]=$2} END {printf "drop-to-refusal in STARE.TXT, ms: p50 %d, worst %d over %d rows\n", t[int((NR+1)/2)], t[NR], NR}'
fi
exit $fail
