#!/usr/bin/env bash
# The reconnect matrix of the real programs on a printer on the network:
# fpsim listening on 127.0.0.1, the bridge's port tcp://127.0.0.1:PORT; the
# connection dropped (and connects refused while the printer is "off") or
# fpsim restarted, idle and after every request of a sale, under both
# power-loss policies; each sale printed exactly once, no bridge restart.
# Prints the matrix's table and the figure printer back to sale done (median
# and worst), then, in the same run, the ten-line sale over TCP against the
# same sale on a pseudo-terminal (exchange_bench --tcp, ratio to the floor).
# Builds in build/run (Release, with the benchmarks).
#
#   scripts/reconnect_matrix.sh [--jobs N] [--policies "keep lose"]
#       [--faults "restart drop"] [--cells LIST] [--off S] [--keep DIR]
#       [--no-bench]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=1
args=()
for a in "$@"; do
  if [ "$a" = --no-bench ]; then bench=; else args+=("$a"); fi
done
"$root/scripts/deps.sh"
build="$root/build/run"
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTAR_BENCH=ON \
  -DVELTAR_TESTS=OFF >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" --target fpsim kordal veltar2000 exchange_bench
status=0
"$root/tests/reliability/replug/replug_matrix.sh" "$build/bin" --tcp "${args[@]}" || status=$?
if [ -n "$bench" ]; then
  echo
  "$build/bin/exchange_bench" --tcp | sed -n '/^2\. /,$p' || status=1
fi
exit "$status"
