#!/usr/bin/env bash
# "It writes nowhere else": a whole day of the real program (sales, cash in
# and out, the functions, the display text, the drawer, a non-fiscal receipt,
# an X and a Z report, a refused sale) each run under strace, and every call
# that creates, changes, renames or removes a file must name a path inside
# the bridge directory (the printer's terminal aside). Then a symbolic link
# in the place of each file the bridge writes (the answers, ERR.TXT, the log,
# the sale record, the lock, the Rap directory, STARE.TXT, the day's record)
# must not carry a write
# outside: its target stays byte for byte, and the bridge still answers or
# says why not. Ends 77 without strace.
#
#   writes_nowhere_test.sh BIN_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
# A container may forbid tracing; then nothing here can be shown either way.
strace -f -o /dev/null true 2>/dev/null || { echo "SKIP: tracing is not permitted here"; exit 77; }
# LeakSanitizer cannot work in a traced process and ends it with status 1;
# the program's leaks are checked by every untraced run of the other tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work=$(mktemp -d /tmp/veltar-writes.XXXXXX)
source "$here/common.sh"
cleanup() { stop_printer; [ -n "${VELTAR_KEEP:-}" ] || rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- 1. the day under strace
day=$work/day
start_printer "$day/printer" || exit 1
bridge=$day/bridge
lay_out_bridge "$bridge"
step=0
# traced NAME FILE...: the files (name=content from printf) in place, one run.
traced() {
  local name=$1
  shift
  step=$((step + 1))
  local spec
  for spec in "$@"; do
    printf -- "${spec#*=}" >"$bridge/${spec%%=*}"
    touch -d '-5 seconds' "$bridge/${spec%%=*}"
  done
  mkdir -p "$day/trace.$step"
  run_bridge "$bridge" "$day/printer" 90 "$day/run.$step" \
    strace -f -ff -y -qq -e trace=%file,%desc -o "$day/trace.$step/t"
  local status
  status=$(cat "$day/run.$step.status")
  [ "$status" = 0 ] || fail "$name: exit $status"
  local left=()
  for spec in "$@"; do [ -e "$bridge/${spec%%=*}" ] && left+=("${spec%%=*}"); done
  echo "  $step. $name: $(receipts_closed "$day/printer") receipts so far${left:+; left: ${left[*]}}"
}
sale=$(od -An -v -tx1 "$examples/VANZARI.TXT" | tr -d ' \n' | sed 's/../\\x&/g')
description=$(od -An -v -tx1 "$examples/DESCRIERE.TXT" | tr -d ' \n' | sed 's/../\\x&/g')
nonfiscal=$(od -An -v -tx1 "$examples/NEFISCAL.TXT" | tr -d ' \n' | sed 's/../\\x&/g')
echo "A day, each run under strace:"
traced "a sale with its description" "VANZARI.TXT=$sale" "DESCRIERE.TXT=$description"
traced "cash in" 'SUME.TXT=150000\r\n'
traced "cash out" 'SUME.TXT=-20000\r\n'
traced "the printer's clock" 'FCT.TXT=32\r\n'
traced "the receipt state" 'FCT.TXT=2\r\n'
traced "a display text and the drawer" 'FTEXT.TXT=Bine ati venit!\r\n' 'SERTAR.TXT='
traced "the interim report" 'RAPX.TXT='
traced "a second sale and a non-fiscal receipt" 'VANZARI.TXT=PAINE\t2\t3\tA\t\r\n$\tC\t20\t\r\n' "NEFISCAL.TXT=$nonfiscal"
traced "a refused sale (no TAB after the group)" 'VANZARI.TXT=PAINE\t2\t3\tA\r\n'
rm -f "$bridge/VANZARI.TXT"
traced "the day-end report" 'RAPZ.TXT='
stop_printer
[ "$(receipts_closed "$day/printer")" = 2 ] || fail "the day closed $(receipts_closed "$day/printer") receipts, not 2"
for answer in BON.TXT RSPSUME.TXT FCTRSP.TXT RSPRAPZ.TXT ERR.TXT; do
  [ -f "$bridge/$answer" ] || fail "no $answer after the day"
done
ls "$bridge/Rap/"*.1 >/dev/null 2>&1 || fail "no archive in Rap"
if perl "$here/writes_check.pl" "$bridge" "$(readlink -f "$bridge")" "$day/printer/COM1" -- \
  "$day"/trace.*/t.* >"$day/check.txt"; then
  echo "  nothing outside the bridge directory: $(tail -n 1 "$day/check.txt") in $(ls "$day"/trace.*/t.* | wc -l) processes"
else
  fail "writes outside the bridge directory:"
  cat "$day/check.txt"
fi

# The check itself must see a write outside: a file made next to the day.
strace -f -ff -y -qq -e trace=%file,%desc -o "$day/probe" touch "$work/probe"
perl "$here/writes_check.pl" "$bridge" -- "$day"/probe.* >/dev/null &&
  fail "the check does not see a file created outside"

# --- 2. a link in the place of each file the bridge writes
echo "A symbolic link where the bridge writes:"
# case NAME REQUEST-FILES...: NAME is made a link to a file (a directory for
# Rap) outside, then the requests run.
linked() {
  local name=$1 expect=$2
  shift 2
  local dir=$work/link.$name
  local outside=$dir/outside bridge=$dir/bridge
  mkdir -p "$outside"
  start_printer "$dir/printer" || return 1
  lay_out_bridge "$bridge"
  if [ "$name" = Rap ]; then
    printf 'afara\r\n' >"$outside/keep"
    ln -s "$outside" "$bridge/Rap"
  else
    printf 'afara\r\n' >"$outside/target"
    # The log and the lock are opened to be created: their links point at
    # nothing, so a file made through them would show.
    case $name in
      Veltar.log | Veltar.lock) ln -s "$outside/$name" "$bridge/$name" ;;
      *) ln -s "$outside/target" "$bridge/$name" ;;
    esac
  fi
  touch -d '2001-01-01' "$outside"/* "$outside"
  find "$outside" -printf '%p %s %T@ %m\n' | sort >"$dir/before"
  local spec
  for spec in "$@"; do
    printf -- "${spec#*=}" >"$bridge/${spec%%=*}"
    touch -d '-5 seconds' "$bridge/${spec%%=*}"
  done
  run_bridge "$bridge" "$dir/printer" 90 "$dir/run"
  stop_printer
  find "$outside" -printf '%p %s %T@ %m\n' | sort >"$dir/after"
  local said
  said=$(grep -v '^$' "$dir/run.err" | head -n 1 | tr -d '\r' | iconv -c -f CP1250 -t UTF-8 | cut -c1-90)
  local outcome
  if ! cmp -s "$dir/before" "$dir/after" || ! grep -qx 'afara.' <(cat "$outside"/* | tr '\r' '.'); then
    fail "$name: the link's target outside changed"
    diff "$dir/before" "$dir/after"
    return
  fi
  # The answer the request expects, as an ordinary file in the directory.
  if [ -f "$bridge/$expect" ] && [ ! -L "$bridge/$expect" ]; then
    outcome="answered in $expect ($(head -c 50 "$bridge/$expect" | tr -d '\r' | tr '\000-\037' '.'))"
  elif [ -n "$said" ]; then
    outcome="not answered, says: $said"
  else
    fail "$name: neither answered nor said why"
    return
  fi
  [ -L "$bridge/$name" ] && outcome="$outcome; the link stays" || outcome="$outcome; the link was replaced"
  [ -n "$said" ] && outcome="$outcome; standard error: $said"
  local logged
  logged=$(grep -a -m1 -iE 'symbolic|link' "$bridge/Veltar.log" 2>/dev/null | tr -d '\r' | cut -c23-120)
  [ -n "$logged" ] && outcome="$outcome; log: $logged"
  [ "$(cat "$dir/run.status")" = 0 ] || outcome="$outcome; exit $(cat "$dir/run.status")"
  echo "  $name: target untouched; $outcome"
}
linked BON.TXT BON.TXT 'VANZARI.TXT=PAINE\t2\t3\tA\t\r\n$\tC\t20\t\r\n'
linked ERR.TXT ERR.TXT 'VANZARI.TXT=PAINE\t2\t3\tA\r\n'
linked RSPSUME.TXT RSPSUME.TXT 'SUME.TXT=150000\r\n'
linked FCTRSP.TXT FCTRSP.TXT 'FCT.TXT=32\r\n'
linked RSPRAPZ.TXT RSPRAPZ.TXT 'RAPZ.TXT='
linked Rap RSPRAPZ.TXT 'RAPZ.TXT='
linked Veltar.log BON.TXT 'VANZARI.TXT=PAINE\t2\t3\tA\t\r\n$\tC\t20\t\r\n'
linked Veltar.sale BON.TXT 'VANZARI.TXT=PAINE\t2\t3\tA\t\r\n$\tC\t20\t\r\n'
linked Veltar.lock BON.TXT 'VANZARI.TXT=PAINE\t2\t3\tA\t\r\n$\tC\t20\t\r\n'
linked STARE.TXT BON.TXT 'VANZARI.TXT=PAINE\t2\t3\tA\t\r\n$\tC\t20\t\r\n'
linked Veltar.day BON.TXT 'VANZARI.TXT=PAINE\t2\t3\tA\t\r\n$\tC\t20\t\r\n'

echo
if [ "$failures" = 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed ($failures findings)"; fi
[ "$failures" = 0 ]
