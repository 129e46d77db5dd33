#!/usr/bin/env bash
# A till that starts before its printer: veltar2000 without a display, once
# attended (TipInterfata=0) and once unattended (TipInterfata=1), started
# while fpsim is not there (its link missing, as a USB printer switched off
# has no device), with a sale waiting. fpsim appears some seconds later. The
# bridge must start trading by itself within the retry interval and print
# the sale once; ERR.TXT must have said why trading waited. Attended, the
# same process goes on running; unattended, it ends after its tick with 0.
#
# Usage: printer_off_at_start.sh BIN_DIR [OFF_SECONDS]
set -uo pipefail
bin=$(cd "$1" && pwd)
off=${2:-4}
readonly kRetrySeconds=15
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

run_mode() {  # NAME TIPINTERFATA -> NAME.result
  local name=$1 tip=$2 d=$work/$1 wrong=""
  mkdir -p "$d/bridge"
  cp "$bin/veltar2000" "$bin/libkordal.so" "$d/bridge/"
  printf '[Mag]\r\nComPort=1\r\nMultiplu=1\r\nTipInterfata=%s\r\nTipMesaj=0\r\nTitlu=VELTAR\r\nNRPOS=1\r\n' \
    "$tip" >"$d/bridge/Conf.ini"
  printf '21.00\t11.00\t0.00\t0.00\t\r\n' >"$d/bridge/TVA.TXT"
  printf 'PAINE\t2\t3\tA\t\r\n$\tC\t10\tN\t1\t\r\n' >"$d/bridge/VANZARI.TXT"
  (cd "$d" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM KORDAL_COM1="$d/COM1" \
     "$d/bridge/veltar2000" >"$d/bridge.out" 2>&1) &
  local bridge=$!
  sleep "$off"
  kill -0 "$bridge" 2>/dev/null || wrong+="the bridge ended while the printer was off; "
  grep -q "Tranzactiile asteapta" "$d/bridge/ERR.TXT" 2>/dev/null ||
    wrong+="ERR.TXT '$(cat "$d/bridge/ERR.TXT" 2>/dev/null)'; "
  "$bin/fpsim" --link "$d/COM1" --state "$d/state" --receipts "$d/receipts" 2>>"$d/fpsim.log" &
  local fpsim=$!
  local appeared
  appeared=$(date +%s%3N)
  local until=$(( $(date +%s) + kRetrySeconds + 15 )) done_ms=""
  while [ "$(date +%s)" -le "$until" ]; do
    if [ -e "$d/bridge/BON.TXT" ] && ! [ -e "$d/bridge/VANZARI.TXT" ]; then
      done_ms=$(date +%s%3N); break
    fi
    sleep 0.05
  done
  local ms=-
  if [ -n "$done_ms" ]; then
    ms=$((done_ms - appeared))
    [ "$ms" -le $(( (kRetrySeconds + 5) * 1000 )) ] || wrong+="trading started only after $ms ms; "
  else
    wrong+="the sale was not done; "
  fi
  if [ "$tip" = 0 ]; then
    kill -0 "$bridge" 2>/dev/null || wrong+="the attended bridge ended; "
    kill -TERM "$bridge" 2>/dev/null
    wait "$bridge" 2>/dev/null
  else
    for _ in $(seq 100); do kill -0 "$bridge" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$bridge" 2>/dev/null; then
      wrong+="the unattended bridge did not end after its tick; "
      kill -TERM "$bridge" 2>/dev/null
    fi
    wait "$bridge" 2>/dev/null
    local status=$?
    [ "$status" -eq 0 ] || wrong+="exit status $status; "
  fi
  kill -TERM "$fpsim" 2>/dev/null
  wait "$fpsim" 2>/dev/null
  local receipts
  receipts=$(grep -c '^RECEIPT' "$d/receipts" 2>/dev/null)
  [ "${receipts:-0}" -eq 1 ] || wrong+="${receipts:-0} receipts; "
  local waits
  waits=$(grep -c "Tranzactiile asteapta" "$d/bridge/Veltar.log" 2>/dev/null)
  if [ -z "$wrong" ]; then
    printf 'right\t%s: printer there to sale done %s ms, waiting lines %s\n' "$name" "$ms" "$waits" >"$work/$name.result"
  else
    printf 'WRONG\t%s: %s\n' "$name" "$wrong" >"$work/$name.result"
    { echo "--- $name Veltar.log"; iconv -f CP1250 -t UTF-8 "$d/bridge/Veltar.log" 2>/dev/null | tr -d '\r'
      echo "--- $name bridge.out"; cat "$d/bridge.out"; } >>"$work/$name.result"
  fi
}

run_mode attended 0 &
pids+=($!)
run_mode unattended 1 &
pids+=($!)
wait "${pids[@]}"
pids=()
failed=0
for name in attended unattended; do
  cat "$work/$name.result" 2>/dev/null || { echo "WRONG $name: no result"; failed=1; }
  grep -q '^right' "$work/$name.result" 2>/dev/null || failed=1
done
exit $failed
