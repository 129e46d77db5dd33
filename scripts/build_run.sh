#!/usr/bin/env bash
# The normal build of the programs the demo and the reliability scripts run:
# fpsim, libkordal.so, veltar2000 and the clients veltar2000-request and
# veltar2000-http in build/run/bin (Release, no tests or benchmarks).
# Installs what building and running need first, not the test toolchain.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --run
build="$root/build/run"
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTAR_BENCH=OFF \
  -DVELTAR_TESTS=OFF >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" --target fpsim kordal veltar2000 veltar2000-request veltar2000-http
