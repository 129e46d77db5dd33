#!/usr/bin/env bash
# The real program veltar2000 in normal operation (TipInterfata=0), against
# fpsim: once it idles, a sale written elsewhere is renamed into its
# directory. The sale must be taken because of the directory watch, not
# because the 2-second timer happened to come: the system calls of the
# program's main thread, seen by strace, must run in this order:
#   a wait (poll/ppoll) that ends because the watch's descriptor can be read,
#   before its time-out (the nearest timer, Timer1 among them);
#   the read of that descriptor, which names VANZARI.TXT;
#   the sale's first command written to the printer's line,
# with no other wait between them. No wall time is measured. Ends 77 where
# strace is missing or tracing is not permitted.
#
# Usage: program_pickup_test.sh BIN_DIR offscreen|no-display
set -uo pipefail
bin=$(cd "$1" && pwd)
mode=$2
command -v strace >/dev/null || { echo "SKIP: strace is not installed"; exit 77; }
strace -f -o /dev/null true 2>/dev/null || { echo "SKIP: tracing is not permitted here"; exit 77; }
# LeakSanitizer cannot work in a traced process; the other runs check leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
work=$(mktemp -d)
bridge=$work/bridge
fpsim_pid=
strace_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill -TERM "$program_pid" 2>/dev/null
  [ -n "$strace_pid" ] && wait "$strace_pid" 2>/dev/null
  if [ -n "$fpsim_pid" ]; then
    kill -TERM "$fpsim_pid" 2>/dev/null || true
    wait "$fpsim_pid" 2>/dev/null || true
  fi
  [ -n "${VELTAR_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($mode): $*" >&2
  for f in "$work/err" "$bridge/Veltar.log" "$bridge/ERR.TXT" "$work/fpsim.log" "$work/events"; do
    [ -s "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
  done
  [ -s "$work/main.trace" ] && { echo "--- main thread's calls (last 40)" >&2; tail -n 40 "$work/main.trace" >&2; }
  exit 1
}
# wait_for SECONDS COMMAND...: until the command succeeds, 50 ms a look.
wait_for() {
  local tries=$(($1 * 20))
  shift
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

"$bin/fpsim" --link "$work/COM1" --state "$work/state" --journal "$work/roll.txt" \
  --events "$work/events" 2>>"$work/fpsim.log" &
fpsim_pid=$!
wait_for 5 test -L "$work/COM1" || fail "fpsim did not come up"
terminal=$(readlink "$work/COM1")

mkdir "$bridge"
cp "$bin/veltar2000" "$bin/libkordal.so" "$bridge/"
printf '[Mag]\r\nComPort=1\r\nMultiplu=0\r\nTipInterfata=0\r\nTipMesaj=0\r\nTitlu=VELTAR\r\n' \
  >"$bridge/Conf.ini"
printf '21\t11\t0\t0\t\r\n' >"$bridge/TVA.TXT"

case $mode in
  offscreen) run=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen) ;;
  no-display) run=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM) ;;
  *) fail "unknown mode $mode" ;;
esac
"${run[@]}" KORDAL_COM1="$work/COM1" strace -f -qq -y -e trace=poll,ppoll,read,write \
  -e signal=none -o "$work/trace" "$bridge/veltar2000" >"$work/out" 2>"$work/err" &
strace_pid=$!
# The program's own id: strace puts it before each call (the loader's reads
# of the libraries come first).
program_started() {
  program_pid=$(head -n 1 "$work/trace" 2>/dev/null | awk '$1 ~ /^[0-9]+$/ {print $1}')
  [ -n "$program_pid" ]
}
wait_for 10 program_started || fail "the program did not start"
# The trading checks send three commands, then run their first tick.
checks_done() { [ "$(wc -l <"$work/events" 2>/dev/null || echo 0)" -ge 3 ]; }
wait_for 60 checks_done || fail "the trading checks did not reach the printer"
# Past the load's own first tick (it follows the checks at once): from here
# on only the watch or Timer1 can take a request.
sleep 0.5
[ -e "$bridge/BON.TXT" ] && fail "a receipt before any sale"

printf 'PAINE\t2\t3\tA\t\r\n$\tC\t20\t\r\n' >"$work/VANZARI.tmp"
mv "$work/VANZARI.tmp" "$bridge/VANZARI.TXT"
sale_done() { [ ! -e "$bridge/VANZARI.TXT" ] && [ -s "$bridge/BON.TXT" ]; }
wait_for 60 sale_done || fail "the renamed sale was not carried out"
kill -TERM "$program_pid" 2>/dev/null || fail "the program ended by itself (pid $program_pid)"
strace_ended() { ! kill -0 "$strace_pid" 2>/dev/null; }
wait_for 30 strace_ended || fail "the program did not end on SIGTERM"
wait "$strace_pid" 2>/dev/null
strace_pid=
program_pid=

# The main thread: the one that writes to the printer's line.
main=$(grep -m1 -E "^[0-9]+ +write\([0-9]+<${terminal}>" "$work/trace" | awk '{print $1}')
[ -n "$main" ] || fail "no write to the printer's line in the trace"
grep -E "^${main} " "$work/trace" >"$work/main.trace"
# The read of the watch that names the sale, and where it stands.
at=$(grep -n -m1 -E 'read\([0-9]+<anon_inode:inotify>.*VANZARI\.TXT' "$work/main.trace" | cut -d: -f1)
[ -n "$at" ] || fail "the program never read the watch's word about VANZARI.TXT"
watch_fd=$(sed -n "${at}p" "$work/main.trace" | sed -E 's/.*read\(([0-9]+)<anon_inode:inotify>.*/\1/')
# The wait just before it: its result must list the watch's descriptor.
before=$(head -n $((at - 1)) "$work/main.trace" | grep -E 'poll(\(| resumed>)' | tail -n 1)
case $before in
  *"= 0 (Timeout)"*) fail "the wait before the read ended by its time-out: $before" ;;
esac
grep -q -E "= [1-9][0-9]* \(.*\{fd=${watch_fd}(<[^>]*>)?, revents=POLLIN" <<<"$before" ||
  fail "the wait before the read did not end for the watch (descriptor $watch_fd): $before"
# From the read to the sale's first command: no wait at all.
after=$(tail -n +$((at + 1)) "$work/main.trace")
first=$(grep -n -m1 -E "write\([0-9]+<${terminal}>" <<<"$after" | cut -d: -f1)
[ -n "$first" ] || fail "no printer command after the watch's word"
waits=$(head -n $((first - 1)) <<<"$after" | grep -c -E 'poll(\(| resumed>)')
[ "$waits" -eq 0 ] || fail "the program waited $waits times between the watch's word and the sale"
receipt=$(grep -m1 '^RECEIPT' "$work/roll.txt.receipts" | cut -f2) || fail "the printer closed no receipt"
printf ' %s\t\r\n' "$receipt" | cmp -s - "$bridge/BON.TXT" || fail "BON.TXT does not hold receipt $receipt"
echo "veltar2000 ($mode): the renamed sale was taken from the watch's event (receipt $receipt);"
echo "  the wait before: ${before#* }"
