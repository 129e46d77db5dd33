#!/usr/bin/env bash
# The HTTP service's systemd unit as installed into a fresh prefix must pass
# `systemd-analyze verify` without a word (a misspelt key is only a warning
# there, and the line is ignored), and name the installed program.
set -euo pipefail
build=$1
command -v systemd-analyze >/dev/null || { echo "SKIP: no systemd-analyze (package systemd)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/opt/veltar2000"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; exit 1; }
unit="$prefix/share/veltar2000/veltar2000-http.service"
grep -qx "ExecStart=$prefix/veltar2000-http" "$unit" || { echo "FAIL: the unit does not start $prefix/veltar2000-http" >&2; exit 1; }
grep -qx "Exec=$prefix/veltar2000-http" "$prefix/share/veltar2000/veltar2000-http.desktop" ||
  { echo "FAIL: the autostart entry does not start $prefix/veltar2000-http" >&2; exit 1; }
"$(dirname "$0")/../packaging/verify_unit.sh" "$unit"
