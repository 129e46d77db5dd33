#!/usr/bin/env bash
# The systemd unit and its template (one instance of it) as installed into a
# fresh prefix must pass `systemd-analyze verify` without a single complaint
# (verify_unit.sh).
set -euo pipefail
build=$1
command -v systemd-analyze >/dev/null || { echo "SKIP: no systemd-analyze (package systemd)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/opt/veltar2000"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; exit 1; }
unit="$prefix/share/veltar2000/veltar2000.service"
"$(dirname "$0")/verify_unit.sh" "$unit"
# The template is verified as an instance of it, as systemd would run it.
instance="$work/veltar2000@till2.service"
cp "$prefix/share/veltar2000/veltar2000@.service" "$work/veltar2000@.service"
ln -s "veltar2000@.service" "$instance"
"$(dirname "$0")/verify_unit.sh" "$instance"
