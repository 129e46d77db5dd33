#!/usr/bin/env bash
# The systemd unit as installed into a fresh prefix must pass
# `systemd-analyze verify` without a single complaint (verify_unit.sh).
set -euo pipefail
build=$1
command -v systemd-analyze >/dev/null || { echo "SKIP: no systemd-analyze (package systemd)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/opt/veltar2000"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; exit 1; }
unit="$prefix/share/veltar2000/veltar2000.service"
"$(dirname "$0")/verify_unit.sh" "$unit"
