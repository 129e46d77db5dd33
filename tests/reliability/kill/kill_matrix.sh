#!/usr/bin/env bash
# The kill-and-restart matrix with the real programs: veltar2000 run
# unattended in a bridge directory of its own, fpsim as a separate process.
# One sale (two description lines, a line split in three, a markup, a
# discount, two payments and the rest in cash) is run once clean to learn the
# commands it takes; then for every command k of that run and every fault:
#
#   kill         veltar2000 gets SIGKILL right after fpsim answered request k
#                (fpsim holds after k, so request k+1 is never read), and is
#                started again on the same directory until the sale is done
#   keep         fpsim's power fails after executing k; the receipt survives
#   lose         the same with the receipt lost (an unpaid one cancelled, a
#                paid one finished by the printer)
#   lose-before  the power fails as k arrives (not executed), receipt lost
#
# A cell is right when fpsim's receipt record holds the sale exactly once with
# the clean run's lines, adjustments and payments, BON.TXT holds its number,
# no request file or sale record is left, and Veltar.log tells of the fault
# whenever the bridge met one (a failure or a recovery line).
#
# Usage: kill_matrix.sh BIN_DIR [--jobs N] [--faults "kill keep lose lose-before"]
#        [--keep DIR]   (keeps every cell's directory in DIR)
set -uo pipefail
bin=$(cd "$1" && pwd)
shift
jobs=6
faults="kill keep lose lose-before"
keep=
while [ $# -gt 0 ]; do
  case $1 in
    --jobs) jobs=$2; shift 2 ;;
    --faults) faults=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "usage: kill_matrix.sh BIN_DIR [--jobs N] [--faults LIST] [--keep DIR]" >&2; exit 2 ;;
  esac
done
for f in veltar2000 libkordal.so fpsim; do
  [ -e "$bin/$f" ] || { echo "kill_matrix: $bin/$f missing" >&2; exit 2; }
done
if [ -n "$keep" ]; then
  rm -rf "$keep"; mkdir -p "$keep"; work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# Each veltar2000 run is bounded; with the power cells' 6-second time-outs a
# run takes well under a minute.
readonly kRunSeconds=120
readonly kMaxRuns=8
# Command codes whose failure the bridge skips quietly: 37 drawer, 29 day counters, 18 text line,
# and the receipt's identity read at the start of trading (44 fiscal series, 47 fiscal code,
# 32 the printer's clock): a failed read only leaves those fields of the answer unknown.
readonly quiet_steps="37 29 18 44 47 32"
commands=()

put_bridge() {  # DIR
  local b=$1/bridge
  mkdir -p "$b"
  cp "$bin/veltar2000" "$bin/libkordal.so" "$b/"
  printf '[Mag]\r\nComPort=1\r\nMultiplu=1\r\nTipInterfata=1\r\nTipMesaj=0\r\nTitlu=VELTAR\r\nNRPOS=1\r\n' \
    >"$b/Conf.ini"
  printf '21.00\t11.00\t0.00\t0.00\t\r\n' >"$b/TVA.TXT"
  printf 'RAND 1\r\nRAND 2\r\n' >"$b/DESCRIERE.TXT"
  printf 'PAINE\t2\t3\tA\t\r\nAPA\t45000\t1\tB\t-10\t\r\n%%\t,\t5\tA\t\r\nLAPTE\t1\t10\tB\t\r\n%%\t:\t-2\tB\t\r\n$\tC\t20000\tN\t10000\t\r\n' \
    >"$b/VANZARI.TXT"
}

# fpsim and the bridge's environment
. "$(dirname "$0")/../fpsim_line.sh"

start_bridge() {  # DIR -> pid in $bridge_pid (the program itself: the subshell execs it)
  (cd "$1" && exec "${bridge_env[@]}" KORDAL_COM1="$1/COM1" "$1/bridge/veltar2000" \
     >>"$1/bridge.out" 2>&1) &
  bridge_pid=$!
  bridge_deadline=$(( $(date +%s) + kRunSeconds ))
}

# Waits for the run to end; one that overstays is killed and noted.
wait_bridge() {  # DIR
  while kill -0 "$bridge_pid" 2>/dev/null; do
    if [ "$(date +%s)" -gt "$bridge_deadline" ]; then
      kill -KILL "$bridge_pid" 2>/dev/null
      echo "run overstayed ${kRunSeconds} s" >>"$1/overstayed"
      break
    fi
    sleep 0.1
  done
  wait "$bridge_pid" 2>/dev/null
}

# Waits until fpsim holds after frame K (0) or the run ends first (1).
wait_held() {  # DIR K
  local line ev found=1
  exec {ev}<"$1/events"
  while :; do
    if IFS= read -r line <&"$ev"; then
      if [[ $line == "$2 "*" held" ]]; then found=0; break; fi
      continue
    fi
    kill -0 "$bridge_pid" 2>/dev/null || {
      # The run ended: whatever it wrote last is in the file by now.
      while IFS= read -r line <&"$ev"; do [[ $line == "$2 "*" held" ]] && found=0; done
      break
    }
    sleep 0.01
  done
  exec {ev}<&-
  return $found
}

# The receipt record without numbers and times: what the sale put on paper.
content() { grep -E '^(LINE|ADJUST|PAY)' "$1" 2>/dev/null; }

# One cell: K FAULT DIR. Writes DIR/result: "right|WRONG<TAB>outcome".
run_cell() {
  local k=$1 fault=$2 d=$3 policy=keep runs=0 killed=0 wrong="" outcome
  mkdir -p "$d"
  put_bridge "$d"
  case $fault in lose|lose-before) policy=lose ;; esac
  if ! start_fpsim "$d" "$policy"; then
    printf 'WRONG\tfpsim did not come up\n' >"$d/result"
    return
  fi
  case $fault in
    kill) control "$d" "hold-after $k" || wrong+="hold-after refused; " ;;
    keep|lose) control "$d" "fault-at $k power-fail-after" || wrong+="fault-at refused; " ;;
    lose-before) control "$d" "fault-at $k power-fail-before" || wrong+="fault-at refused; " ;;
    clean) ;;
  esac
  local record_at_kill=""
  while [ -e "$d/bridge/VANZARI.TXT" ] && [ "$runs" -lt "$kMaxRuns" ]; do
    runs=$((runs + 1))
    start_bridge "$d"
    if [ "$fault" = kill ] && [ "$killed" -eq 0 ]; then
      if wait_held "$d" "$k"; then
        kill -KILL "$bridge_pid" 2>/dev/null
        wait "$bridge_pid" 2>/dev/null
        killed=1
        [ -e "$d/bridge/Veltar.sale" ] && record_at_kill=$(tr -d '\r' <"$d/bridge/Veltar.sale")
        control "$d" "release" || wrong+="release refused; "
        continue
      fi
    fi
    wait_bridge "$d"
  done
  stop_fpsim "$d"
  [ -e "$d/overstayed" ] && wrong+="a run overstayed; "

  local b=$d/bridge receipts number
  receipts=$(grep -c '^RECEIPT' "$d/receipts" 2>/dev/null)
  [ "$fault" = kill ] && [ "$killed" -eq 0 ] && wrong+="never held after $k; "
  [ "${receipts:-0}" -eq 1 ] || wrong+="${receipts:-0} receipts; "
  if [ "$fault" != clean ] && [ "${receipts:-0}" -eq 1 ]; then
    [ "$(content "$d/receipts")" = "$(cat "$work/reference")" ] || wrong+="receipt differs; "
  fi
  number=$(grep -m1 '^RECEIPT' "$d/receipts" 2>/dev/null | cut -f2)
  if [ -n "$number" ]; then
    printf ' %s\t\r\n' "$number" | cmp -s - "$b/BON.TXT" || wrong+="BON.TXT '$(cat -v "$b/BON.TXT" 2>/dev/null)'; "
  fi
  for f in VANZARI.TXT DESCRIERE.TXT Veltar.sale; do
    [ -e "$b/$f" ] && wrong+="$f left; "
  done
  # Veltar.log: what the bridge said about the fault. A power failure always
  # costs a reply, a failure the log must show; a kill in the middle of a
  # receipt (a record with a receipt number) needs a recovery line.
  local said=""
  # The last line that says something ("<date time>: ","<text>",<number>;
  # a box title or "WriteDisplay:" with no text says nothing), cut to fit.
  [ -s "$b/Veltar.log" ] && said=$(iconv -f CP1250 -t UTF-8 "$b/Veltar.log" | tr -d '\r' |
    sed -e 's/^"[^"]*","//' -e 's/",-\?[0-9]*$//' | grep -v ': *$' | tail -n 1 | cut -c1-90)
  case $fault in
    keep|lose|lose-before)
      # Except on the steps whose failure only skips them: the drawer (its
      # result is ignored), the day counters (read again where they count)
      # and a text line (not printed again).
      case " $quiet_steps " in
        *" ${commands[$((k - 1))]} "*) [ -s "$b/Veltar.log" ] || said="(nothing: a step that is skipped)" ;;
        *) [ -s "$b/Veltar.log" ] || wrong+="nothing logged; " ;;
      esac
      ;;
    kill)
      if grep -q '^receipt=[1-9]' <<<"$record_at_kill" && ! [ -s "$b/Veltar.log" ]; then
        wrong+="killed in receipt $(grep '^phase=' <<<"$record_at_kill"), nothing logged; "
      fi
      ;;
  esac
  outcome="runs $runs, receipt ${number:-none}"
  [ -n "$said" ] && outcome+="; log: $said"
  if [ -z "$wrong" ]; then
    printf 'right\t%s\n' "$outcome" >"$d/result"
  else
    printf 'WRONG\t%s%s\n' "$wrong" "$outcome" >"$d/result"
  fi
}

started=$(date +%s)
# The clean run: the reference receipt and the commands of the whole run.
run_cell 0 clean "$work/clean"
if ! grep -q '^right' "$work/clean/result"; then
  echo "kill_matrix: the clean run failed: $(cat "$work/clean/result")" >&2
  exit 1
fi
content "$work/clean/receipts" >"$work/reference"
mapfile -t commands < <(grep -E '^[0-9]+ [0-9]+' "$work/clean/events" | cut -d' ' -f2)
echo "clean run: ${#commands[@]} commands ($(tr '\n' ' ' <<<"${commands[*]}" | sed 's/ *$//')), receipt $(grep -m1 '^RECEIPT' "$work/clean/receipts" | cut -f2)"

cells=()
for fault in $faults; do
  for k in $(seq 1 "${#commands[@]}"); do
    cells+=("$k $fault")
  done
done
running=0
for cell in "${cells[@]}"; do
  read -r k fault <<<"$cell"
  run_cell "$k" "$fault" "$work/cell-$fault-$k" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

run=0
right=0
printf '%-4s %-4s %-12s %-6s %s\n' k code fault result outcome
for cell in "${cells[@]}"; do
  read -r k fault <<<"$cell"
  result=$(cat "$work/cell-$fault-$k/result" 2>/dev/null || printf 'WRONG\tno result\n')
  verdict=${result%%$'\t'*}
  run=$((run + 1))
  [ "$verdict" = right ] && right=$((right + 1))
  printf '%-4s %-4s %-12s %-6s %s\n' "$k" "${commands[$((k - 1))]}" "$fault" "$verdict" "${result#*$'\t'}"
done
echo "time $(( $(date +%s) - started )) s, $jobs cells at a time"
echo "cells run $run, cells right $right"
[ "$run" -eq "$right" ]
