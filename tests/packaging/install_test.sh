#!/usr/bin/env bash
# Installs this build into a fresh prefix as `cmake --install` does for a shop
# and runs the installed program there: the install must give one
# self-contained directory that works without the build tree, and must write
# nothing outside its prefix. Then the shop's layout: a second fresh prefix
# whose veltar.dir names a bridge directory of its own, where the bridge must
# work without writing anything beside the program.
set -euo pipefail
build=$1
fpsim=$2
source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

install_into() {
  cmake --install "$build" --prefix "$1" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"
  local outside
  outside=$(grep -v "^$1/" "$build/install_manifest.txt" || true)
  [ -z "$outside" ] || fail "installed outside the prefix: $outside"
}

prefix="$work/opt/veltar2000"
install_into "$prefix"
"$source/packaging/try_bridge_directory.sh" "$prefix" "$prefix" "$fpsim" "$source/examples/requests"

prefix="$work/apart/opt/veltar2000"
install_into "$prefix"
"$source/packaging/try_bridge_directory.sh" --data "$work/apart/var/lib/veltar2000" \
  "$prefix" "$prefix" "$fpsim" "$source/examples/requests"
