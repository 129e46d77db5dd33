#!/usr/bin/env bash
# The poison table: each row drops one bad request into a running bridge
# (without a display, polling) and into unattended passes (TipInterfata=1),
# then a good sale. In every row the program is still running (or ends its
# pass normally), no receipt is left open, the good sale prints exactly
# once, ERR.TXT and STARE.TXT name the refusal, and the bad file stays
# untaken until it changes. Ends with SIGTERM: STARE.TXT says trading=off
# within a second. Usage: poison_test.sh BUILD_BIN_DIR [--rows N]
set -u
bin=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/veltar-poison.XXXXXX)
trap 'stop_printer; [ -n "${bridge_pid:-}" ] && kill -KILL "$bridge_pid" 2>/dev/null; rm -rf "$work"' EXIT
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
# The bad request of each row: file name, content (printf format).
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
)
good='LAPTE\t1\t7\tC\t\r\n$\tC\t7\t\r\n'

lay_out() {  # DIR TIPINTERFATA
  lay_out_bridge "$1"
  sed -i "s/TipInterfata=1/TipInterfata=$2/" "$1/Conf.ini"
}

[ -n "${POISON_ROWS:-}" ] && rows=("${rows[@]:0:$POISON_ROWS}")
mode=polling
for r in "${rows[@]}"; do
  IFS='|' read -r row name content <<<"$r"
  d=$work/$row-polling
  lay_out "$d/bridge" 0
  start_printer "$d/printer" || exit 1
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LC_ALL LC_NUMERIC=C.UTF-8 \
    KORDAL_COM1="$d/printer/COM1" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
    "$d/bridge/veltar2000" >"$d/out" 2>"$d/err" </dev/null &
  bridge_pid=$!
  wait_for 20 trading_is on || echo "[$row] trading never on" >&2
  printf "$content" >"$d/bridge/$name.tmp" && mv "$d/bridge/$name.tmp" "$d/bridge/$name"
  dropped=$(date +%s%N)
  wait_for 10 refusal_named
  answered=$(date +%s%N)
  echo "$row $(( (answered - dropped) / 1000000 ))" >>"$work/times"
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

mode=unattended
for r in "${rows[@]}"; do
  IFS='|' read -r row name content <<<"$r"
  d=$work/$row-unattended
  lay_out "$d/bridge" 1
  start_printer "$d/printer" || exit 1
  printf "$content" >"$d/bridge/$name"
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

if [ -s "$work/times" ]; then
  sort -k2 -n "$work/times" | awk '{t[NR]=$2} END {printf "drop-to-refusal in STARE.TXT, ms: p50 %d, worst %d over %d rows\n", t[int((NR+1)/2)], t[NR], NR}'
fi
exit $fail
