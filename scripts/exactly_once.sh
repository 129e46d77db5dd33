#!/usr/bin/env bash
# The exactly-once matrix of the clients on a Release build in build/run:
# the real bridge, veltar2000-http and fpsim, every cell broken and retried
# with the same key; prints the table of docs/RELIABILITY.md. The
# command-line client's cell (killed after the drop) runs in
# tests/client/request_e2e.sh.
#
#   scripts/exactly_once.sh [CONCURRENT]    (20 concurrent calls by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build_run.sh"
cmake --build "$root/build/run" --target veltar2000-request veltar2000-http
exec "$root/tests/client/exactly_once.sh" "$root/build/run/bin" "${1:-20}"
