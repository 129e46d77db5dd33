#!/usr/bin/env bash
# Bad input against the real bridge: builds fpsim, libkordal.so and veltar2000
# (a normal build in build/run, as the demo), then runs every request file
# abused and prints the table (input, what the bridge did, what the sales
# application sees, right or wrong), then the cases of a bridge directory
# that turns read-only or full in the middle of a sale (as root, where a
# tmpfs may be mounted) and the "writes nowhere else" check.
#
#   scripts/abuse.sh [REQUEST...]     e.g. scripts/abuse.sh VANZARI.TXT SUME.TXT
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build_run.sh" || exit 1
build="$root/build/run"
tests="$root/tests/reliability/abuse"
status=0
echo "== Every request file abused"
"$tests/abuse_test.sh" "$build/bin" "$@" || status=1
echo
echo "== The bridge directory read-only or full in the middle of a sale"
"$tests/mounts_test.sh" "$build/bin"
case $? in 0 | 77) ;; *) status=1 ;; esac
echo
echo "== It writes nowhere else"
"$tests/writes_nowhere_test.sh" "$build/bin"
case $? in 0 | 77) ;; *) status=1 ;; esac
exit $status
