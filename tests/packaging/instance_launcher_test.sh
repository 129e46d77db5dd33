#!/usr/bin/env bash
# veltar2000-start --instance NAME: the instance's own veltar.env and
# veltar.dir (instances/NAME/ beside the program) reach the program, the
# main ones do not, and a name that is not a plain name is refused.
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/opt
mkdir -p "$prefix/instances/till2" "$work/main" "$work/till2"
cp "$source_dir/packaging/veltar2000-start" "$prefix/"
# A stand-in for the program: what it was given.
printf '#!/bin/sh\necho "dir=${VELTAR2000_DIRECTORY:-unset} com1=${KORDAL_COM1:-unset} cwd=$(pwd)"\n' \
  >"$prefix/veltar2000"
chmod +x "$prefix/veltar2000" "$prefix/veltar2000-start"
echo "$work/main" >"$prefix/veltar.dir"
echo "KORDAL_COM1=/dev/ttyUSB0" >"$prefix/veltar.env"
echo "$work/till2" >"$prefix/instances/till2/veltar.dir"
printf 'KORDAL_COM1=tcp://127.0.0.1:9100\r\n' >"$prefix/instances/till2/veltar.env"

fail=0
check() {  # NAME EXPECTED-OUTPUT EXPECTED-STATUS ARGS...
  local name=$1 expected=$2 status=$3 out got
  shift 3
  out=$("$prefix/veltar2000-start" "$@" 2>/dev/null)
  got=$?
  if [ "$got" != "$status" ] || { [ -n "$expected" ] && [ "$out" != "$expected" ]; }; then
    echo "FAIL $name: status $got, output '$out'" >&2
    fail=1
  fi
}
check "the main bridge" "dir=unset com1=/dev/ttyUSB0 cwd=$work/main" 0
check "an instance" "dir=$work/till2 com1=tcp://127.0.0.1:9100 cwd=$work/till2" 0 --instance till2
check "an instance not made" "" 1 --instance till3
for bad in "" "../till2" "till2/.." "Till2" "-x" "a b" "till2/"; do
  check "the name '$bad'" "" 2 --instance "$bad"
done
[ "$fail" = 0 ] && echo "the launcher picks each instance's settings"
exit "$fail"
