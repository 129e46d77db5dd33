#!/usr/bin/env bash
# The re-plug matrix with the real programs: veltar2000 run attended without
# a display (TipInterfata=0, so it keeps running) in a bridge directory of its
# own, fpsim as a separate process behind a link. The printer is switched off
# and on, as a USB printer is: fpsim is stopped and started again on the same
# link and state file, which gives a new pseudo-terminal. The bridge is never
# restarted.
#
#   idle   the bridge is idle (trading started); the printer goes and comes
#          back, then a sale is dropped
#   k      a sale is under way: fpsim holds after answering request k (so
#          request k+1 never reaches it), is stopped, and comes back
#
# each under both power-loss policies (keep, lose): fpsim starting on a state
# file with an open receipt treats it as a power failure.
#
# With --tcp the same matrix runs on a printer on the network: fpsim listens
# on 127.0.0.1 (a free port, kept across its restarts) and the bridge's port
# is tcp://127.0.0.1:PORT. Each cell then meets each fault of --faults:
#   restart  fpsim stopped and started again on the same port and state
#   drop     the cable pulled: the connection ended and connects refused for
#            the off time (net-drop, net-refuse), the printer powered all along
#
# A cell is right when fpsim's receipt record holds the sale exactly once with
# the clean run's lines, adjustments and payments, BON.TXT holds its number,
# no request file or sale record is left, and the same bridge process did it.
# Figure: the time from the printer's return (its link is there again) to the
# sale done (BON.TXT written, VANZARI.TXT gone), median and worst.
#
# Usage: replug_matrix.sh BIN_DIR [--jobs N] [--policies "keep lose"]
#        [--cells "idle 9 12"] [--off SECONDS] [--keep DIR]
#        [--tcp [--faults "restart drop"]]
#   --cells picks cells by k (default: idle and every command of the sale)
set -uo pipefail
bin=$(cd "$1" && pwd)
shift
jobs=4
policies="keep lose"
pick=
off=2
keep=
tcp=
faults=restart
while [ $# -gt 0 ]; do
  case $1 in
    --tcp) tcp=1; faults="restart drop"; shift ;;
    --faults) faults=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --policies) policies=$2; shift 2 ;;
    --cells) pick=$2; shift 2 ;;
    --off) off=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "usage: replug_matrix.sh BIN_DIR [--jobs N] [--policies LIST] [--cells LIST] [--off S] [--keep DIR] [--tcp [--faults LIST]]" >&2
       exit 2 ;;
  esac
done
for f in veltar2000 libkordal.so fpsim; do
  [ -e "$bin/$f" ] || { echo "replug_matrix: $bin/$f missing" >&2; exit 2; }
done
if [ -n "$keep" ]; then
  rm -rf "$keep"; mkdir -p "$keep"; work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# Bounds of one cell; a sale takes a few seconds, a recovery a few more.
readonly kSaleSeconds=90

now_ms() { date +%s%3N; }

put_bridge() {  # DIR
  local b=$1/bridge
  mkdir -p "$b"
  cp "$bin/veltar2000" "$bin/libkordal.so" "$b/"
  printf '[Mag]\r\nComPort=1\r\nMultiplu=1\r\nTipInterfata=0\r\nTipMesaj=0\r\nTitlu=VELTAR\r\nNRPOS=1\r\n' \
    >"$b/Conf.ini"
  printf '21.00\t11.00\t0.00\t0.00\t\r\n' >"$b/TVA.TXT"
}

put_sale() {  # DIR
  local b=$1/bridge
  printf 'RAND 1\r\nRAND 2\r\n' >"$b/.DESCRIERE.TXT" && mv "$b/.DESCRIERE.TXT" "$b/DESCRIERE.TXT"
  printf 'PAINE\t2\t3\tA\t\r\nAPA\t45000\t1\tB\t-10\t\r\n%%\t,\t5\tA\t\r\nLAPTE\t1\t10\tB\t\r\n%%\t:\t-2\tB\t\r\n$\tC\t20000\tN\t10000\t\r\n' \
    >"$b/.VANZARI.TXT" && mv "$b/.VANZARI.TXT" "$b/VANZARI.TXT"
}

# fpsim and the bridge's environment
. "$(dirname "$0")/../fpsim_line.sh"

# The printer's port: its link, or on TCP its address (the port fpsim took
# at its first start, kept by its restarts).
printer_port=
printer_path() {  # DIR
  if [ -n "$tcp" ]; then echo "tcp://127.0.0.1:$printer_port"; else echo "$1/COM1"; fi
}

printer_on() {  # DIR POLICY EVENTS
  [ -n "$tcp" ] && fpsim_extra=(--listen "127.0.0.1:${printer_port:-0}")
  start_fpsim "$@" || return 1
  [ -n "$tcp" ] || return 0
  local _
  for _ in $(seq 100); do
    printer_port=$(sed -n 's/^fpsim: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$1/fpsim.log" | tail -n 1)
    [ -n "$printer_port" ] && return 0
    sleep 0.05
  done
  return 1
}

# The printer goes for OFF seconds and comes back, as FAULT says.
printer_off_and_back() {  # DIR POLICY FAULT
  if [ "$3" = drop ]; then
    # Refused first: a reconnect between the two would find the printer.
    control "$1" "net-refuse on" && control "$1" net-drop || return 1
    sleep "$off"
    # A printer held after request k goes on once the cable is back.
    control "$1" release && control "$1" "net-refuse off"
    return
  fi
  stop_fpsim "$1"
  sleep "$off"
  printer_on "$1" "$2" "$1/events.2"
}

start_bridge() {  # DIR
  (cd "$1" && exec "${bridge_env[@]}" KORDAL_COM1="$(printer_path "$1")" "$1/bridge/veltar2000" \
     >>"$1/bridge.out" 2>&1) &
  bridge_pid=$!
}

# Waits until the file holds a line matching the pattern (0) or SECONDS pass (1).
wait_line() {  # FILE PATTERN SECONDS
  local until=$(( $(date +%s) + $3 ))
  while [ "$(date +%s)" -le "$until" ]; do
    grep -qE "$2" "$1" 2>/dev/null && return 0
    kill -0 "$bridge_pid" 2>/dev/null || return 1
    sleep 0.02
  done
  return 1
}

# Waits for the sale to be done: BON.TXT there, VANZARI.TXT gone.
wait_sale_done() {  # DIR SECONDS
  local b=$1/bridge until=$(( $(date +%s) + $2 ))
  while [ "$(date +%s)" -le "$until" ]; do
    [ -e "$b/BON.TXT" ] && ! [ -e "$b/VANZARI.TXT" ] && return 0
    kill -0 "$bridge_pid" 2>/dev/null || return 1
    sleep 0.02
  done
  return 1
}

content() { grep -E '^(LINE|ADJUST|PAY)' "$1" 2>/dev/null; }

# One cell: K (idle, clean or a number) POLICY DIR [FAULT]. Writes DIR/result:
# "right|WRONG<TAB>milliseconds<TAB>outcome".
run_cell() {
  local k=$1 policy=$2 d=$3 fault=${4:-restart} wrong="" back_ms="" done_ms="" first
  printer_port=
  mkdir -p "$d"
  put_bridge "$d"
  if ! printer_on "$d" "$policy" "$d/events.1"; then
    printf 'WRONG\t-\tfpsim did not come up\n' >"$d/result"; return
  fi
  start_bridge "$d"
  # Trading has started once the checks read the VAT rates (command 15).
  if ! wait_line "$d/events.1" '^[0-9]+ 15( |$)' 30; then
    wrong+="trading never started; "
  else
    case $k in
      clean)
        put_sale "$d"
        wait_sale_done "$d" "$kSaleSeconds" || wrong+="sale not done; "
        ;;
      idle)
        sleep 0.5
        printer_off_and_back "$d" "$policy" "$fault" || wrong+="the printer did not come back; "
        back_ms=$(now_ms)
        put_sale "$d"
        if wait_sale_done "$d" "$kSaleSeconds"; then done_ms=$(now_ms); else wrong+="sale not done; "; fi
        ;;
      *)
        # The run's request numbers: the checks took the first ones.
        control "$d" "hold-after $k" || wrong+="hold-after refused; "
        put_sale "$d"
        if wait_line "$d/events.1" "^$k [0-9]+.* held" "$kSaleSeconds"; then
          printer_off_and_back "$d" "$policy" "$fault" || wrong+="the printer did not come back; "
          back_ms=$(now_ms)
          if wait_sale_done "$d" "$kSaleSeconds"; then done_ms=$(now_ms); else wrong+="sale not done; "; fi
        else
          wrong+="never held after $k; "
        fi
        ;;
    esac
  fi
  kill -0 "$bridge_pid" 2>/dev/null || wrong+="the bridge ended; "
  kill -TERM "$bridge_pid" 2>/dev/null
  wait "$bridge_pid" 2>/dev/null
  stop_fpsim "$d"

  local b=$d/bridge receipts number
  receipts=$(grep -c '^RECEIPT' "$d/receipts" 2>/dev/null)
  [ "${receipts:-0}" -eq 1 ] || wrong+="${receipts:-0} receipts; "
  if [ "$k" != clean ] && [ "${receipts:-0}" -eq 1 ]; then
    [ "$(content "$d/receipts")" = "$(cat "$work/reference")" ] || wrong+="receipt differs; "
  fi
  number=$(grep -m1 '^RECEIPT' "$d/receipts" 2>/dev/null | cut -f2)
  if [ -n "$number" ]; then
    printf ' %s\t\r\n' "$number" | cmp -s - "$b/BON.TXT" || wrong+="BON.TXT '$(cat -v "$b/BON.TXT" 2>/dev/null)'; "
  fi
  for f in VANZARI.TXT DESCRIERE.TXT Veltar.sale; do
    [ -e "$b/$f" ] && wrong+="$f left; "
  done
  local ms=-
  [ -n "$back_ms" ] && [ -n "$done_ms" ] && ms=$((done_ms - back_ms))
  # What the bridge said about the port (one line each way).
  local said
  said=$(tr -d '\r' <"$b/Veltar.log" 2>/dev/null | grep -c 'Portul 1 ')
  first="receipt ${number:-none}, port lines $said"
  if [ -z "$wrong" ]; then
    printf 'right\t%s\t%s\n' "$ms" "$first" >"$d/result"
  else
    printf 'WRONG\t%s\t%s%s\n' "$ms" "$wrong" "$first" >"$d/result"
  fi
}

started=$(date +%s)
run_cell clean keep "$work/clean"
if ! grep -q '^right' "$work/clean/result"; then
  echo "replug_matrix: the clean run failed: $(cat "$work/clean/result")" >&2
  exit 1
fi
content "$work/clean/receipts" >"$work/reference"
mapfile -t commands < <(grep -E '^[0-9]+ [0-9]+' "$work/clean/events.1" | cut -d' ' -f2)
# The sale's requests: from the drawer (37) that opens it to the end.
first_sale=0
for i in "${!commands[@]}"; do
  if [ "${commands[$i]}" = 37 ]; then first_sale=$((i + 1)); break; fi
done
[ "$first_sale" -gt 0 ] || { echo "replug_matrix: no sale in the clean run" >&2; exit 1; }
echo "clean run: ${#commands[@]} requests ($(tr '\n' ' ' <<<"${commands[*]}" | sed 's/ *$//')), the sale from request $first_sale"

if [ -z "$pick" ]; then
  pick="idle $(seq "$first_sale" "${#commands[@]}" | tr '\n' ' ')"
fi
cells=()
for fault in $faults; do
  for policy in $policies; do
    for k in $pick; do cells+=("$k $policy $fault"); done
  done
done
running=0
for cell in "${cells[@]}"; do
  read -r k policy fault <<<"$cell"
  run_cell "$k" "$policy" "$work/cell-$fault-$policy-$k" "$fault" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

run=0
right=0
times=()
printf '%-5s %-5s %-7s %-7s %-6s %-9s %s\n' k code policy fault result 'back>done' outcome
for cell in "${cells[@]}"; do
  read -r k policy fault <<<"$cell"
  result=$(cat "$work/cell-$fault-$policy-$k/result" 2>/dev/null || printf 'WRONG\t-\tno result\n')
  IFS=$'\t' read -r verdict ms outcome <<<"$result"
  run=$((run + 1))
  [ "$verdict" = right ] && right=$((right + 1))
  [ "$ms" != - ] && times+=("$ms")
  code=-
  [ "$k" != idle ] && code=${commands[$((k - 1))]:-?}
  printf '%-5s %-5s %-7s %-7s %-6s %-9s %s\n' "$k" "$code" "$policy" "$fault" "$verdict" "${ms} ms" "$outcome"
done
if [ "${#times[@]}" -gt 0 ]; then
  mapfile -t sorted < <(printf '%s\n' "${times[@]}" | sort -n)
  n=${#sorted[@]}
  echo "printer back to sale done: median ${sorted[$((n / 2))]} ms, worst ${sorted[$((n - 1))]} ms ($n cells, printer off ${off} s)"
fi
echo "time $(( $(date +%s) - started )) s, $jobs cells at a time"
echo "cells run $run, cells right $right"
[ "$run" -eq "$right" ]
