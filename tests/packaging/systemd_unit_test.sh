#!/usr/bin/env bash
# The systemd unit as installed into a fresh prefix must pass
# `systemd-analyze verify` without a single complaint: the tool reports a
# misspelt key or a value it cannot parse only as a warning, and ignores the
# line, so any output counts as a failure here.
set -euo pipefail
build=$1
command -v systemd-analyze >/dev/null || { echo "SKIP: no systemd-analyze (package systemd)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/opt/veltar2000"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; exit 1; }
unit="$prefix/share/veltar2000/veltar2000.service"
status=0
systemd-analyze verify "$unit" >"$work/verify" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ -s "$work/verify" ]; then
  echo "FAIL: systemd-analyze verify $unit (status $status):" >&2
  cat "$work/verify" >&2
  exit 1
fi
echo "the unit verifies: $unit"
