#!/usr/bin/env bash
# The re-plug matrix of the real programs: the printer (fpsim) switched off
# and on under a running bridge, idle and after every request of a sale,
# under both power-loss policies. Builds them in build/run as the demo does,
# then runs tests/reliability/replug/replug_matrix.sh and prints its table
# and the figure (printer back to sale done, median and worst).
#
#   scripts/replug_matrix.sh [--jobs N] [--policies "keep lose"] [--off S] [--keep DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build_run.sh"
exec "$root/tests/reliability/replug/replug_matrix.sh" "$root/build/run/bin" "$@"
