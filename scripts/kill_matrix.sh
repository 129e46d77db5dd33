#!/usr/bin/env bash
# The kill-and-restart matrix of the real programs (veltar2000 and fpsim as
# separate processes): builds them in build/run as the demo does (a normal
# build, no tests), then runs tests/reliability/kill/kill_matrix.sh and prints
# its table. Exit status non-zero when a cell is wrong.
#
#   scripts/kill_matrix.sh [--jobs N] [--faults "kill keep lose lose-before"] [--keep DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build_run.sh"
build="$root/build/run"
exec "$root/tests/reliability/kill/kill_matrix.sh" "$build/bin" "$@"
