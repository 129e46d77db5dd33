#!/usr/bin/env bash
# scripts/demo.sh --http as a newcomer runs it, on this build's programs:
# with --once every call must be answered and the demo must end by itself;
# without it, the demo must wait after its calls and stop the service, the
# bridge and fpsim on Ctrl-C (SIGINT to its process group, as a terminal
# sends it), leaving nothing running.
#
# Usage: demo_http.sh BIN_DIR SOURCE_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
demo_pid=
cleanup() {
  [ -n "$demo_pid" ] && kill -TERM -- "-$demo_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  for f in "$work"/*.out "$work"/demo*/http.log "$work"/demo*/bridge.out; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 30 "$f" >&2; }
  done
  exit 1
}
export VELTAR_DEMO_BIN=$bin VELTAR_DEMO_PORT=0

VELTAR_DEMO_DIR=$work/demo1 timeout 240 "$source_dir/scripts/demo.sh" --http --once >"$work/once.out" 2>&1 ||
  fail "demo.sh --http --once ended with status $?"
grep -q '^demo: 10 calls answered' "$work/once.out" || fail "not every call was answered"
[ ! -e "$work/demo1/COM1" ] || fail "fpsim was not stopped (its link is still there)"

# Job control gives the demo a process group of its own, as a terminal would.
set -m
VELTAR_DEMO_DIR=$work/demo2 timeout 240 "$source_dir/scripts/demo.sh" --http >"$work/interactive.out" 2>&1 &
demo_pid=$!
set +m
deadline=$(( $(date +%s) + 200 ))
until grep -q '^== Try next' "$work/interactive.out"; do
  kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended before waiting for Ctrl-C"
  [ "$(date +%s)" -lt "$deadline" ] || fail "the demo never got to its calls' end"
  sleep 0.2
done
port=$(cat "$work/demo2/http.port")
curl -sf "http://127.0.0.1:$port/v1/status" >/dev/null || fail "the service does not answer while the demo waits"
kill -INT -- "-$demo_pid"
status=0
wait "$demo_pid" || status=$?
demo_pid=
[ "$status" -eq 0 ] || fail "the demo ended with status $status on Ctrl-C"
grep -q 'demo: stopping' "$work/interactive.out" || fail "the demo did not say it stops"
! curl -s "http://127.0.0.1:$port/v1/status" >/dev/null 2>&1 || fail "the service still answers after Ctrl-C"
[ ! -e "$work/demo2/COM1" ] || fail "fpsim was not stopped (its link is still there)"
echo "demo_http: every call answered; Ctrl-C stopped the service, the bridge and fpsim"
