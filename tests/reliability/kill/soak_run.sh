#!/usr/bin/env bash
# Sales back to back through the real program, each in unattended runs of
# veltar2000 (started again until its VANZARI.TXT is gone), against one fpsim
# for the whole soak, with seeded random faults on a few per cent of the
# commands: a lost reply, no reply, the power failing after or before a
# command (the receipt kept or lost, chosen per sale) and SIGKILL of
# veltar2000 right after a command. The sales vary by seed: articles, VAT
# groups, quantities, prices, line percentages, markups and discounts,
# payments and description lines; every article name carries its sale's
# number, so each sale is found in fpsim's receipt record by its content.
#
# The soak fails unless every sale asked is in the record exactly once with
# the lines, adjustments and payments asked, BON.TXT gave its number, and no
# request file or sale record is left. It prints the figures: sales asked and
# recorded, faults fired, runs, wall time against the wire floor (the bytes
# fpsim counted, 10 bits a byte at 9600 baud) and the time-outs, log size.
#
# Usage: soak_run.sh BIN_DIR [SALES=1000] [SEED=1] [FAULT_PERCENT=2] [--pace]
#                    [--seconds N] [--keep DIR]
# --pace: fpsim sends at 9600 baud (no printing time), so the wall time holds
# the wire time itself; --seconds: no new sale after N seconds (the figures
# are those of the sales done; "stopped" says so).
set -uo pipefail
bin=$(cd "$1" && pwd)
shift
sales=1000 seed=1 percent=2
[ $# -gt 0 ] && [[ $1 != --* ]] && { sales=$1; shift; }
[ $# -gt 0 ] && [[ $1 != --* ]] && { seed=$1; shift; }
[ $# -gt 0 ] && [[ $1 != --* ]] && { percent=$1; shift; }
pace=()
keep=
budget=0
while [ $# -gt 0 ]; do
  case $1 in
    --pace) pace=(--pace --line-ms 0); shift ;;
    --seconds) budget=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "usage: soak_run.sh BIN_DIR [SALES] [SEED] [FAULT_PERCENT] [--pace] [--keep DIR]" >&2; exit 2 ;;
  esac
done
if [ -n "$keep" ]; then
  rm -rf "$keep"; mkdir -p "$keep"; d=$(cd "$keep" && pwd)
else
  d=$(mktemp -d)
fi
b=$d/bridge
fpsim_pid=
bridge_pid=
cleanup() {
  [ -n "$bridge_pid" ] && kill -KILL "$bridge_pid" 2>/dev/null
  if [ -n "$fpsim_pid" ]; then kill -TERM "$fpsim_pid" 2>/dev/null; wait "$fpsim_pid" 2>/dev/null; fi
  [ -z "$keep" ] && rm -rf "$d"
}
trap cleanup EXIT

readonly kRunSeconds=300   # one unattended run; a run with faults takes seconds
readonly kMaxRuns=12       # runs for one sale before the soak gives up
readonly kCommandsPerSale=22  # roughly: pre-checks, the sale, its checks
readonly kReplyTimeout=6   # seconds the library waits for a reply

mkdir -p "$b"
cp "$bin/veltar2000" "$bin/libkordal.so" "$b/"
printf '[Mag]\r\nComPort=1\r\nMultiplu=1\r\nTipInterfata=1\r\nTipMesaj=0\r\nTitlu=VELTAR\r\nNRPOS=1\r\n' >"$b/Conf.ini"
printf '21.00\t11.00\t0.00\t0.00\t\r\n' >"$b/TVA.TXT"

"$bin/fpsim" --link "$d/COM1" --state "$d/state" --journal "$d/roll.txt" --receipts "$d/receipts" \
  --control "$d/ctl" --events "$d/events" "${pace[@]}" 2>>"$d/fpsim.log" &
fpsim_pid=$!
for _ in $(seq 100); do [ -L "$d/COM1" ] && [ -p "$d/ctl" ] && break; sleep 0.05; done
[ -L "$d/COM1" ] || { echo "soak: fpsim did not come up" >&2; exit 1; }

controls=0
control() {  # LINE: sends it and waits until fpsim has taken it
  echo "$1" >"$d/ctl"
  controls=$((controls + 1))
  for _ in $(seq 200); do
    [ "$(grep -c "^fpsim: control: " "$d/fpsim.log")" -ge "$controls" ] && break
    sleep 0.01
  done
  tail -n 1 "$d/fpsim.log" | grep -qxF "fpsim: control: $1" ||
    echo "soak: control line '$1' refused: $(tail -n 1 "$d/fpsim.log")" >&2
}
last_request() { grep -E '^[0-9]+ ' "$d/events" | tail -n 1 | cut -d' ' -f1; }

bridge_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LC_ALL LC_NUMERIC=C.UTF-8)
runs=0 kills=0 overstayed=0
hold=0  # the frame after which fpsim will hold, until the kill
events_fd=
exec {events_fd}<"$d/events"
# Reads the events that came; 0 when the hold began.
held() {
  local line
  while IFS= read -r line <&"$events_fd"; do
    [[ $line == "$hold "*" held" ]] && return 0
  done
  return 1
}
one_run() {
  runs=$((runs + 1))
  (cd "$d" && exec "${bridge_env[@]}" KORDAL_COM1="$d/COM1" "$b/veltar2000" >>"$d/bridge.out" 2>&1) &
  bridge_pid=$!
  local deadline=$(( $(date +%s) + kRunSeconds ))
  while kill -0 "$bridge_pid" 2>/dev/null; do
    if [ "$hold" -ne 0 ] && held; then
      kill -KILL "$bridge_pid"
      wait "$bridge_pid" 2>/dev/null
      kills=$((kills + 1))
      control release
      hold=0
      break
    fi
    if [ "$(date +%s)" -gt "$deadline" ]; then
      kill -KILL "$bridge_pid"
      overstayed=$((overstayed + 1))
      break
    fi
    sleep 0.02
  done
  wait "$bridge_pid" 2>/dev/null
  bridge_pid=
  [ "$hold" -ne 0 ] && held && { control release; hold=0; }  # held as the run ended by itself
}

RANDOM=$seed
pick() { echo $(( RANDOM % ($2 - $1 + 1) + $1 )); }
groups=(A B C D)
: >"$d/expected"
faults_armed=0
started=$(date +%s.%N)
failed=
stopped=
for ((s = 1; s <= sales; s++)); do
  if [ "$budget" -gt 0 ] && [ "$(date +%s)" -ge "$(( ${started%.*} + budget ))" ]; then
    stopped="stopped after $budget s, at sale $s of $sales"
    break
  fi
  # --- the sale. The first line is the largest and its group takes the
  # markups and discounts, so that no VAT group's total turns negative.
  id=$(printf 'S%05d' "$s")
  n=$(pick 1 4)
  main_group=${groups[$(pick 0 3)]}
  sale="" raw=0 exp=""
  for ((l = 1; l <= n; l++)); do
    if [ "$l" -eq 1 ]; then q=$(pick 5 9); p=$(pick 50 99); g=$main_group
    else q=$(pick 1 3); p=$(pick 1 30); g=${groups[$(pick 0 3)]}; fi
    pct=0
    [ "$(pick 1 5)" -eq 1 ] && pct=$(( $(pick 1 10) * ($(pick 0 1) * 2 - 1) ))
    raw=$((raw + q * p))
    if [ "$pct" -ne 0 ]; then sale+="${id}L$l"$'\t'"$q"$'\t'"$p"$'\t'"$g"$'\t'"$pct"$'\t\r\n'
    else sale+="${id}L$l"$'\t'"$q"$'\t'"$p"$'\t'"$g"$'\t\r\n'; fi
    exp+="$id L ${id}L$l $g $((q * 1000000)) $((p * 10000)) $((pct * 100))"$'\n'
  done
  if [ "$(pick 1 3)" -eq 1 ]; then  # a percentage on the subtotal: markup to 9 %, discount to 5 %
    if [ "$(pick 0 1)" -eq 1 ]; then a=$(pick 1 9); else a=-$(pick 1 5); fi
    sale+="%"$'\t'","$'\t'"$a"$'\t'"$main_group"$'\t\r\n'
    exp+="$id A $main_group % $((a * 100))"$'\n'
  fi
  if [ "$(pick 1 4)" -eq 1 ]; then  # a markup by value
    a=$(pick 1 3)
    sale+="%"$'\t'":"$'\t'"$a"$'\t'"$main_group"$'\t\r\n'
    exp+="$id A $main_group v $((a * 10000))"$'\n'
  fi
  pays="\$"  # card and voucher payments below a third of the lines; the rest in cash
  for mode in N A; do
    if [ "$(pick 0 1)" -eq 1 ]; then
      a=$(pick 1 $((raw / 3 > 1 ? raw / 3 : 1)))
      pays+=$'\t'"$mode"$'\t'"$a"
      exp+="$id P $mode $((a * 10000))"$'\n'
    fi
  done
  [ "$pays" = "\$" ] && pays+=$'\t'"C"$'\t'"1"  # all in cash
  sale+="$pays"$'\t\r\n'
  printf '%s' "$exp" >>"$d/expected"
  if [ "$(pick 1 3)" -eq 1 ]; then
    printf 'COMANDA %s\r\nMULTUMIM\r\n' "$id" >"$b/DESCRIERE.TXT.new" && mv "$b/DESCRIERE.TXT.new" "$b/DESCRIERE.TXT"
  fi
  printf '%s' "$sale" >"$b/VANZARI.TXT.new" && mv "$b/VANZARI.TXT.new" "$b/VANZARI.TXT"

  # --- its faults: each command of the sale's length meets one with the
  # given chance; at most one kill a sale (fpsim holds after one frame).
  base=$(last_request)
  base=${base:-0}
  if [ "$(pick 0 1)" -eq 1 ]; then control "power-loss keep"; else control "power-loss lose"; fi
  for ((j = 1; j <= kCommandsPerSale; j++)); do
    [ "$(pick 1 1000)" -le "$((percent * 10))" ] || continue
    frame=$((base + j))
    case $(pick 0 4) in
      0) control "fault-at $frame lose-reply" ;;
      1) control "fault-at $frame no-reply" ;;
      2) control "fault-at $frame power-fail-after" ;;
      3) control "fault-at $frame power-fail-before" ;;
      4) if [ "$hold" -eq 0 ]; then control "hold-after $frame"; hold=$frame; else continue; fi ;;
    esac
    faults_armed=$((faults_armed + 1))
  done

  tries=0
  while [ -e "$b/VANZARI.TXT" ] && [ "$tries" -lt "$kMaxRuns" ]; do
    tries=$((tries + 1))
    one_run
  done
  if [ -e "$b/VANZARI.TXT" ]; then failed="sale $s not done after $kMaxRuns runs"; break; fi
  number=$(tr -d ' \t\r\n' <"$b/BON.TXT")
  echo "$id $number" >>"$d/numbers"
  if [ $((s % 100)) -eq 0 ]; then
    echo "soak: $s sales, $runs runs, $(date +%s.%N | awk -v t="$started" '{printf "%.0f", $1 - t}') s" >&2
  fi
done
ended=$(date +%s.%N)
done_sales=$((s - 1))
echo show >"$d/ctl"  # answered with lines of its own, not a control echo
for _ in $(seq 100); do grep -q '^wire ' "$d/fpsim.log" && break; sleep 0.05; done
wire=$(grep '^wire ' "$d/fpsim.log" | tail -n 1)
silent=$(grep -c ' silent' "$d/events")
kill -TERM "$fpsim_pid"; wait "$fpsim_pid" 2>/dev/null; fpsim_pid=

# --- the record against what was asked: every block by the sale its article
# names carry.
check=$(awk -F'\t' -v numbers="$d/numbers" -v expected="$d/expected" '
  BEGIN { while ((getline l < numbers) > 0) { split(l, f, " "); bon[f[1]] = f[2] } }
  $1 == "RECEIPT" { number = $2; sig = ""; id = ""; next }
  $1 == "LINE" { id = substr($2, 1, 6); sig = sig id " L " $2 " " $3 " " $4 " " $5 " " ($7 + 0) "\n"; next }
  $1 == "ADJUST" { sig = sig "@ A " $2 " " $3 " " $4 "\n"; next }
  $1 == "PAY" { if ($2 != "C") sig = sig "@ P " $2 " " $3 "\n"; next }
  $1 == "END" {
    gsub(/@/, id, sig)
    count[id]++; got[id] = sig
    if (bon[id] != number) wrong = wrong "BON.TXT of " id " says " bon[id] ", receipt " number "; "
  }
  END {
    while ((getline l < expected) > 0) { split(l, f, " "); want[f[1]] = want[f[1]] l "\n" }
    for (i in want) {
      asked++
      if (count[i] == 1) recorded++
      if (count[i] != 1) wrong = wrong i " recorded " (count[i] + 0) " times; "
      else if (got[i] != want[i]) wrong = wrong i " differs; "
    }
    for (i in count) if (!(i in want)) wrong = wrong "receipt of unknown sale " i "; "
    printf "%d %d %s\n", asked, recorded, wrong
  }' "$d/receipts")
read -r asked recorded wrong <<<"$check"
receipts=$(grep -c '^RECEIPT' "$d/receipts")
left=""
for f in VANZARI.TXT DESCRIERE.TXT Veltar.sale; do [ -e "$b/$f" ] && left+="$f "; done

req_bytes=$(awk '{print $2}' <<<"$wire")
rep_bytes=$(awk '{print $5}' <<<"$wire")
awk -v t0="$started" -v t1="$ended" -v q="$req_bytes" -v r="$rep_bytes" -v sales="$done_sales" \
    -v asked="$asked" -v rec="$recorded" -v receipts="$receipts" -v runs="$runs" -v kills="$kills" \
    -v armed="$faults_armed" -v silent="$silent" -v timeout="$kReplyTimeout" -v log_bytes="$(stat -c %s "$b/Veltar.log" 2>/dev/null || echo 0)" \
    -v pace="${pace[*]:-no pacing}" -v stopped="$stopped" -v seed="$seed" -v pct="$percent" 'BEGIN {
  wall = t1 - t0; floor = (q + r) * 10 / 9600; waits = silent * timeout
  printf "soak: seed %s, faults %s %%, %s%s\n", seed, pct, pace, stopped == "" ? "" : "; " stopped
  printf "sales asked %d, sales done %d, sales in the record %d (receipts %d)\n", asked, sales, rec, receipts
  printf "faults armed %d: silent frames %d, kills %d; veltar2000 runs %d\n", armed, silent, kills, runs
  printf "wall %.1f s (%.3f s a sale); wire %d + %d bytes, floor %.1f s; wall/floor %.2f\n", wall, wall / (sales ? sales : 1), q, r, floor, wall / (floor ? floor : 1)
  printf "reply time-outs %d x %d s = %d s; wall less time-outs %.1f s, its ratio to the floor %.2f\n", silent, timeout, waits, wall - waits, (wall - waits) / (floor ? floor : 1)
  printf "Veltar.log %d bytes (%.0f bytes a sale)\n", log_bytes, log_bytes / (sales ? sales : 1)
}'
status=0
[ -n "$failed" ] && { echo "soak: FAILED: $failed" >&2; status=1; }
[ -n "$wrong" ] && { echo "soak: WRONG: $wrong" | cut -c1-2000 >&2; status=1; }
[ "$overstayed" -gt 0 ] && { echo "soak: $overstayed runs overstayed" >&2; status=1; }
[ -n "$left" ] && { echo "soak: left behind: $left" >&2; status=1; }
[ "$asked" = "$done_sales" ] && [ "$recorded" = "$done_sales" ] && [ "$receipts" = "$done_sales" ] || status=1
[ "$status" -eq 0 ] && echo "soak: right" || echo "soak: WRONG"
exit "$status"
