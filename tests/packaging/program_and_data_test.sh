#!/usr/bin/env bash
# The program apart from its bridge directory, as installed: veltar.dir
# beside the program names the bridge directory.
# - The library is loaded from the program's directory only, never from the
#   bridge directory (which the sales application writes) nor through
#   LD_LIBRARY_PATH, whose empty entries mean the current directory.
# - A veltar.dir that names no usable directory stops the start with one line
#   and a failure status, and nothing is written anywhere.
#
#   program_and_data_test.sh PROGRAM LIBRARY EXAMPLES
set -euo pipefail
program=$1
library=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

run() {  # run DIR: the program from DIR without a display, 60 s at most
  local status=0
  (cd "$1" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${@:2}" \
    timeout 60 "$work/prog/veltar2000") >"$work/out" 2>&1 || status=$?
  [ "$status" -ne 124 ] || fail "the program did not end within 60 s"
  return "$status"
}

mkdir "$work/prog" "$work/data" "$work/elsewhere"
cp "$program" "$work/prog/"

# --- a library the sales application could have put in the bridge directory
cp "$library" "$work/data/"
printf '%s\n' "$work/data" >"$work/prog/veltar.dir"
sed -e 's/^TipInterfata=.*\r$/TipInterfata=1\r/' "$examples/Conf.ini" >"$work/data/Conf.ini"
cp "$examples/TVA.TXT" "$work/data/"
run "$work/data" LD_LIBRARY_PATH=":$work/data" || fail "status $?: $(cat "$work/out")"
grep -qaF "$work/prog/libkordal.so: cannot open shared object file" "$work/data/Veltar.log" ||
  fail "the library was not looked for beside the program only: $(cat "$work/data/Veltar.log")"
[ "$(ls "$work/prog")" = "$(printf 'veltar.dir\nveltar2000')" ] ||
  fail "written beside the program: $(ls "$work/prog")"

# --- settings that name no bridge directory
rm -rf "$work/data"/*
touch "$work/file"
cases=(
  ""                      # empty
  "data"                  # relative: to which directory?
  "$work/missing"         # no such directory
  "$work/file"            # not a directory
)
for setting in "${cases[@]}"; do
  printf '%s\n' "$setting" >"$work/prog/veltar.dir"
  status=0
  run "$work/elsewhere" || status=$?
  [ "$status" -eq 1 ] || fail "veltar.dir '$setting': status $status, not 1: $(cat "$work/out")"
  [ "$(wc -l <"$work/out")" -eq 1 ] && grep -q '^veltar2000: the bridge directory is unknown: .*veltar\.dir' "$work/out" ||
    fail "veltar.dir '$setting': not one line naming veltar.dir: $(cat "$work/out")"
  for d in prog data elsewhere; do
    [ -z "$(ls "$work/$d" | grep -v '^veltar')" ] || fail "veltar.dir '$setting': written into $d: $(ls "$work/$d")"
  done
done
echo "the program keeps to its bridge directory and loads its library from beside itself only"
