#!/usr/bin/env bash
# verify_unit.sh UNIT: `systemd-analyze verify` of one installed unit, without
# a single complaint. The tool reports a misspelt key or a value it cannot
# parse only as a warning, and ignores the line, so any output fails here.
set -euo pipefail
unit=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
systemd-analyze verify "$unit" >"$out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ -s "$out" ]; then
  echo "FAIL: systemd-analyze verify $unit (status $status):" >&2
  cat "$out" >&2
  exit 1
fi
echo "the unit verifies: $unit"
