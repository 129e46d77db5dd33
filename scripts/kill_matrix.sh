#!/usr/bin/env bash
# The kill-and-restart matrix of the real programs (veltar2000 and fpsim as
# separate processes): builds them in build/run as the demo does (a normal
# build, no tests), then runs tests/reliability/kill/kill_matrix.sh and prints
# its table. Exit status non-zero when a cell is wrong.
#
#   scripts/kill_matrix.sh [--jobs N] [--faults "kill keep lose lose-before"] [--keep DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build/run"
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTAR_BENCH=OFF \
  -DVELTAR_TESTS=OFF >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" --target fpsim kordal veltar2000
exec "$root/tests/reliability/kill/kill_matrix.sh" "$build/bin" "$@"
