#!/usr/bin/env bash
# veltar2000's command line: --help and --version print and exit 0, any other
# argument is a one-line error with status 2, and none of them creates or
# touches a file, neither beside the program nor in the current directory.
#
# Usage: command_line_test.sh BIN_DIR
set -uo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/program" "$work/here"
cp "$bin/veltar2000" "$bin/libkordal.so" "$work/program/"
listing() { (cd "$work" && find program here -printf '%p %s %T@\n' | sort); }
before=$(listing)
failed=0
check() {  # EXPECTED_STATUS STDOUT_PATTERN STDERR_LINES ARGS...
  local want=$1 pattern=$2 lines=$3
  shift 3
  (cd "$work/here" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
     "$work/program/veltar2000" "$@" >"$work/out" 2>"$work/err")
  local got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: veltar2000 $* exited $got, expected $want" >&2; failed=1
  fi
  if [ -n "$pattern" ] && ! grep -q -- "$pattern" "$work/out"; then
    echo "FAIL: veltar2000 $* printed '$(cat "$work/out")'" >&2; failed=1
  fi
  if [ "$(wc -l <"$work/err")" -ne "$lines" ]; then
    echo "FAIL: veltar2000 $* wrote to stderr: '$(cat "$work/err")'" >&2; failed=1
  fi
  rm -f "$work/out" "$work/err"
}
check 0 "^Utilizare: veltar2000" 0 --help
check 0 "^veltar2000 [0-9]*\.[0-9]*\.[0-9]*$" 0 --version
check 2 "" 1 --start
check 2 "" 1 --help --version
check 2 "" 1 ""
check 2 "" 1 -h
after=$(listing)
if [ "$before" != "$after" ]; then
  echo "FAIL: the command line touched files:" >&2
  diff <(echo "$before") <(echo "$after") >&2
  failed=1
fi
exit $failed
