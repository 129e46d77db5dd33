#!/usr/bin/env bash
# The figures of the metrics (docs/FLEET.md, docs/DECISIONS.md m-5), on the
# Release builds: the idle cost of keeping them against a build without them
# in the same run, the /metrics answer time, the series count per till.
#
# Usage: scripts/metrics_figures.sh NEW_BIN OLD_BIN [IDLE_SECONDS]
#   NEW_BIN: build/run/bin of this version; OLD_BIN: the same programs built
#   from a commit before the metrics (for example from `git archive`).
# Everything runs on 127.0.0.1 and in a temporary directory, and ends with it.
set -euo pipefail
new=$1
old=$2
idle=${3:-300}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

till() {  # NAME BIN [CONF_EXTRA]: fpsim and a polling bridge without a display
  local d=$work/$1
  mkdir -p "$d/bridge" "$d/textfile"
  "$2/fpsim" --link "$d/COM1" --state "$d/state" --journal "$d/roll.txt" 2>>"$d/fpsim.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -L "$d/COM1" ] && break; sleep 0.05; done
  cp "$2/veltar2000" "$2/libkordal.so" "$d/bridge/"
  printf '[Mag]\r\nComPort=1\r\nMultiplu=0\r\nTipInterfata=0\r\nTipMesaj=0\r\nTitlu=VELTAR\r\n%s' "${3:-}" \
    >"$d/bridge/Conf.ini"
  printf '21\t11\t0\t0\t\r\n' >"$d/bridge/TVA.TXT"
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u NOTIFY_SOCKET LC_NUMERIC=C.UTF-8 \
    KORDAL_COM1="$d/COM1" "$d/bridge/veltar2000" 2>"$d/err" &
  pids+=($!)
  echo $! >"$d/pid"
}
cpu_ns() { awk '{print $1}' "/proc/$1/schedstat"; }  # time on a CPU, in ns
switches() { awk '/^voluntary_ctxt_switches/ {v=$2} /^nonvoluntary_ctxt_switches/ {n=$2} END {print v + n}' "/proc/$1/status"; }

till old "$old"
till new "$new"
till textfile "$new" "DirectorMetrici=$work/textfile/textfile"$'\r\n'
sleep 10  # past the start checks
declare -A t0 s0
for n in old new textfile; do
  p=$(cat "$work/$n/pid")
  t0[$n]=$(cpu_ns "$p")
  s0[$n]=$(switches "$p")
done
sleep "$idle"
echo "idle for $idle s (CPU from /proc/PID/schedstat; wake-ups = context switches):"
for n in old new textfile; do
  p=$(cat "$work/$n/pid")
  dt=$(( $(cpu_ns "$p") - t0[$n] ))
  ds=$(( $(switches "$p") - s0[$n] ))
  awk -v n="$n" -v dt="$dt" -v s="$idle" -v ds="$ds" \
    'BEGIN { printf "  %-9s CPU %.4f%% (%.1f ms in %d s), %.3f wake-ups/s\n", n, 100 * dt / 1e9 / s, dt / 1e6, s, ds / s }'
done

# The series a till publishes with every optional one there: a Z report
# (its moment), then a sale (the day's first receipt, so the block's moment).
b=$work/textfile/bridge
printf '\r\n' >"$b/.z" && mv "$b/.z" "$b/RAPZ.TXT"
for _ in $(seq 100); do [ -e "$b/RAPZ.TXT" ] || break; sleep 0.1; done
printf 'PAINE\t1\t3\tA\t\r\n$\tC\t3\t\r\n' >"$b/.v" && mv "$b/.v" "$b/VANZARI.TXT"
for _ in $(seq 100); do [ -e "$b/VANZARI.TXT" ] || break; sleep 0.1; done
sleep 1
echo "series per till: $(grep -vc '^#' "$b/Veltar.metrics") sample lines, $(grep -c '^# TYPE' "$b/Veltar.metrics") families;" \
  "textfile the same text: $(cmp -s "$b/Veltar.metrics" "$work/textfile/textfile/veltar2000.prom" && echo yes || echo no)"

# /metrics answer time over one kept connection, 2000 requests.
"$new/veltar2000-http" --dir "$b" --port 0 --port-file "$work/http.port" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/http.port" ] && break; sleep 0.05; done
url=http://127.0.0.1:$(cat "$work/http.port")/metrics
args=()
for _ in $(seq 2000); do args+=(-o /dev/null "$url"); done
curl -s -w '%{time_total}\n' "${args[@]}" | sort -n |
  awk '{ t[NR] = $1 } END { printf "GET /metrics over one connection, %d requests: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", NR, 1000 * t[int(NR * 0.5)], 1000 * t[int(NR * 0.99)], 1000 * t[NR] }'
