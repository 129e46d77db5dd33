#!/usr/bin/env bash
# The attack table: what a member of the group veltar can try through the
# bridge directory and the local service, one row each, with the real
# programs against fpsim. Every row asserts that nothing outside the bridge
# directory was read into an answer or written, that no set-id or copied
# mode bit appears, and that a valid request dropped after the attack is
# served exactly once.
#
#   attack_test.sh BIN_DIR             the rows that need no second account
#   attack_test.sh BIN_DIR accounts    the rows that do: run as root with
#                                      CI=true or VELTAR_ATTACK_TEST=1 (a test
#                                      user is made and removed), else 77
#
# The races (1000 swaps of Rap, of a request with a FIFO or a link, of the
# log with a hard link) run in process: core.DirectoryFilesTest.Swaps*.
set -uo pipefail
bin=$(cd "$1" && pwd)
mode=${2:-plain}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../abuse/common.sh"
work=$(mktemp -d /tmp/veltar-attack.XXXXXX)
bridge_pid=
http_pid=
cleanup() {
  [ -n "$bridge_pid" ] && kill -TERM "$bridge_pid" 2>/dev/null && wait "$bridge_pid" 2>/dev/null
  [ -n "$http_pid" ] && kill -TERM "$http_pid" 2>/dev/null && wait "$http_pid" 2>/dev/null
  stop_printer
  [ -n "${attack_user:-}" ] && userdel "$attack_user" 2>/dev/null
  [ -n "${VELTAR_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "  FAIL: $*"; failures=$((failures + 1)); }
sale='PAINE\t2\t3\tA\t\r\n$\tC\t20\t\r\n'
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

# row NAME: a fresh printer, bridge directory and outside directory holding
# a file of another account ("secret").
row() {
  stop_row
  row_name=$1
  row_failures=$failures
  dir=$work/$(echo "$1" | tr -c 'a-zA-Z0-9\n' '_')
  printer=$dir/printer bridge=$dir/bridge outside=$dir/outside
  mkdir -p "$outside"
  printf 'SECRET-OF-ANOTHER-ACCOUNT\n' >"$outside/secret"
  start_printer "$printer" || { fail "$1: fpsim did not start"; return 1; }
  lay_out_bridge "$bridge"
}
stop_row() {
  [ -n "$bridge_pid" ] && { kill -TERM "$bridge_pid" 2>/dev/null; wait "$bridge_pid" 2>/dev/null; }
  [ -n "$http_pid" ] && { kill -TERM "$http_pid" 2>/dev/null; wait "$http_pid" 2>/dev/null; }
  bridge_pid= http_pid=
  stop_printer
}
snapshot() { find "$outside" -printf '%p %s %T@ %m %u\n' | sort; }
# A bridge that keeps polling (no display, TipInterfata=0) in the background.
start_bridge() {
  sed -i 's/TipInterfata=1/TipInterfata=0/' "$bridge/Conf.ini"
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LC_NUMERIC=C.UTF-8 KORDAL_COM1="$printer/COM1" \
    "$bridge/veltar2000" >"$dir/bridge.out" 2>"$dir/bridge.err" </dev/null &
  bridge_pid=$!
  sleep 1
}
# The valid request after the attack: one more receipt, exactly.
served_once() {
  local before after
  before=$(receipts_closed "$printer")
  rm -f "$bridge/BON.TXT"
  if [ -n "$bridge_pid" ]; then
    "$bin/veltar2000-request" --dir "$bridge" --timeout 30 sale <(printf "$sale") >"$dir/valid.out" 2>&1 ||
      { fail "$row_name: the valid sale after the attack: $(tr '\n' ' ' <"$dir/valid.out")"; return; }
  else
    printf "$sale" >"$bridge/VANZARI.TXT"
    touch -d '-5 seconds' "$bridge/VANZARI.TXT"
    run_bridge "$bridge" "$printer" 60 "$dir/valid"
  fi
  after=$(receipts_closed "$printer")
  [ "$after" = $((before + 1)) ] || fail "$row_name: the valid sale after the attack printed $((after - before)) receipts"
}
no_setid() {
  local found
  found=$(find "$bridge" "$outside" -perm /6000 2>/dev/null)
  [ -z "$found" ] || fail "$row_name: set-id bits: $found"
}
outside_untouched() {
  [ "$(snapshot)" = "$1" ] || { fail "$row_name: the outside changed"; diff <(echo "$1") <(snapshot); }
  grep -qx 'SECRET-OF-ANOTHER-ACCOUNT' "$outside/secret" || fail "$row_name: the secret changed"
}
no_leak() {  # FILE...: no answer may carry the other account's file
  ! grep -qa 'SECRET-OF-ANOTHER' "$@" || fail "$row_name: an answer carried a file of another account"
}
# ok [DETAIL]: says the row held, when it found nothing.
ok() { [ "$failures" = "${row_failures:-0}" ] && echo "  ok: $row_name${1:+ ($1)}"; }

if [ "$mode" = accounts ]; then
  if [ "$(id -u)" != 0 ] || { [ "${CI:-}" != true ] && [ "${VELTAR_ATTACK_TEST:-}" != 1 ]; }; then
    echo "SKIP: the rows with a second account run as root with CI=true or VELTAR_ATTACK_TEST=1"
    exit 77
  fi
  attack_user=veltar-attack-$$
  useradd --system --no-create-home --shell /usr/sbin/nologin "$attack_user" || exit 1
  # setpriv replaces itself with the command, and it is started straight in
  # the background (a shell function would put a subshell between), so $!
  # is the bridge's own process id and the one stopped.
  as=(setpriv --reuid="$attack_user" --regid="$attack_user" --clear-groups --)
  chmod 755 "$work"

  echo "7. a request file the bridge cannot read (mode 000)"
  row "mode 000 request"
  chown -R "$attack_user" "$dir"
  printf "$sale" >"$bridge/VANZARI.TXT"
  chown root "$bridge/VANZARI.TXT"
  chmod 000 "$bridge/VANZARI.TXT"
  touch -d '-5 seconds' "$bridge/VANZARI.TXT"
  sed -i 's/TipInterfata=1/TipInterfata=0/' "$bridge/Conf.ini"
  chown "$attack_user" "$bridge/Conf.ini"
  # fpsim's terminal belongs to root; the bridge's account may use it.
  chmod 666 "$(readlink -f "$printer/COM1")"
  "${as[@]}" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LC_NUMERIC=C.UTF-8 KORDAL_COM1="$printer/COM1" \
    "$bridge/veltar2000" >"$dir/bridge.out" 2>"$dir/bridge.err" </dev/null &
  bridge_pid=$!
  sleep 5
  kill -0 "$bridge_pid" 2>/dev/null || fail "$row_name: the bridge ended: $(head -c 300 "$dir/bridge.err")"
  rm -f "$bridge/VANZARI.TXT"
  before=$(receipts_closed "$printer")
  printf "$sale" >"$bridge/.v" && chown "$attack_user" "$bridge/.v" && mv "$bridge/.v" "$bridge/VANZARI.TXT"
  for _ in $(seq 60); do [ -e "$bridge/VANZARI.TXT" ] || break; sleep 0.5; done
  sleep 1
  [ "$(receipts_closed "$printer")" = $((before + 1)) ] || fail "$row_name: the valid sale after it was not printed once"
  ok "reported, skipped, the bridge still runs"
  stop_row
  [ "$failures" = 0 ]
  exit
fi

echo "1. the clients follow links"
row "Veltar.keys and the locks are links"
printf 'alias ls=ls\n' >"$outside/bashrc"
ln -s "$outside/bashrc" "$bridge/Veltar.keys"
ln -s "$outside/created-by-lock" "$bridge/Veltar.keys.lock"
ln -s "$outside/created-by-client-lock" "$bridge/Client-VANZARI.TXT.lock"
before=$(snapshot)
start_bridge
"$bin/veltar2000-request" --dir "$bridge" --timeout 20 --key 'touch${IFS}proof;#' sale <(printf "$sale") \
  >"$dir/attack.out" 2>&1
outside_untouched "$before"
rm -f "$bridge/Veltar.keys" "$bridge/Veltar.keys.lock" "$bridge/Client-VANZARI.TXT.lock"
served_once
no_setid
ok "$(head -c 120 "$dir/attack.out" | tr '\n' ' ')"

row "ERR.TXT and STARE.TXT are links to files of another account"
ln -s "$outside/secret" "$bridge/ERR.TXT"
ln -s "$outside/secret" "$bridge/STARE.TXT"
before=$(snapshot)
"$bin/veltar2000-request" --dir "$bridge" --json status >"$dir/status.json" 2>&1
"$bin/veltar2000-http" --dir "$bridge" --port 0 --port-file "$dir/port" 2>"$dir/http.err" &
http_pid=$!
for _ in $(seq 50); do [ -s "$dir/port" ] && break; sleep 0.1; done
curl -s -m 10 "http://127.0.0.1:$(cat "$dir/port")/v1/status" >"$dir/http-status.json"
no_leak "$dir/status.json" "$dir/http-status.json"
outside_untouched "$before"
rm -f "$bridge/ERR.TXT" "$bridge/STARE.TXT"
start_bridge
served_once
ok "status: $(head -c 80 "$dir/http-status.json")"

echo "2. a member's set-id program as Conf.ini, rewritten by the bridge"
row "Conf.ini mode 6755"
# A small program's bytes (a file of its kind's size, so that it is read and
# rewritten), with both set-id bits.
head -c 4000 "$bin/fpsim" >"$bridge/Conf.ini"
chmod 6755 "$bridge/Conf.ini"
before=$(snapshot)
run_bridge "$bridge" "$printer" 10 "$dir/conf"
outside_untouched "$before"
no_setid
mode=$(stat -c %a "$bridge/Conf.ini")
[ "$mode" = 664 ] || fail "$row_name: Conf.ini is now mode $mode, not 664"
lay_out_bridge "$bridge"
served_once
ok "Conf.ini rewritten with mode $mode"

echo "3. the Rap archive through a link"
row "Rap is a link to another directory"
mkdir -p "$outside/rap"
ln -s "$outside/rap" "$bridge/Rap"
before=$(snapshot)
printf '' >"$bridge/RAPZ.TXT"
touch -d '-5 seconds' "$bridge/RAPZ.TXT"
run_bridge "$bridge" "$printer" 60 "$dir/z"
outside_untouched "$before"
[ -z "$(ls -A "$outside/rap")" ] || fail "$row_name: archive written outside"
served_once
ok "nothing archived outside"

echo "4. a FIFO where a request is"
row "VANZARI.TXT and NEFISCAL.TXT are FIFOs"
mkfifo "$bridge/VANZARI.TXT" "$bridge/NEFISCAL.TXT" "$bridge/Veltar.log"
run_bridge "$bridge" "$printer" 30 "$dir/fifo"
[ "$(cat "$dir/fifo.status")" != 124 ] || fail "$row_name: the bridge hung"
rm -f "$bridge/VANZARI.TXT" "$bridge/NEFISCAL.TXT" "$bridge/Veltar.log"
served_once
ok "the run ended by itself (status $(cat "$dir/fifo.status"))"

echo "5. a sparse gigabyte as a request and as STARE.TXT"
row "1 GiB VANZARI.TXT and STARE.TXT"
truncate -s 1G "$bridge/V.TMP" && mv "$bridge/V.TMP" "$bridge/VANZARI.TXT"
touch -d '-5 seconds' "$bridge/VANZARI.TXT"
run_bridge "$bridge" "$printer" 60 "$dir/huge"
peak=$(cut -d' ' -f4 "$dir/huge.time")
[ "${peak:-0}" -lt 400000 ] || fail "$row_name: the bridge took ${peak} KiB for it"
rm -f "$bridge/VANZARI.TXT"
truncate -s 1G "$bridge/S.TMP" && mv "$bridge/S.TMP" "$bridge/STARE.TXT"
start=$(date +%s%N)
"$bin/veltar2000-request" --dir "$bridge" --json status >"$dir/status.json" 2>"$dir/status.err"
took=$((($(date +%s%N) - start) / 1000000))
[ "$took" -lt 3000 ] || fail "$row_name: status took $took ms over a 1 GiB STARE.TXT"
rm -f "$bridge/STARE.TXT"
served_once
ok "the bridge's peak ${peak} KiB, status in $took ms"

echo "6. Veltar.lock deleted: a second bridge"
row "a second start with the lock file deleted"
start_bridge
rm -f "$bridge/Veltar.lock"
run_bridge "$bridge" "$printer" 15 "$dir/second"
[ "$(cat "$dir/second.status")" != 124 ] || fail "$row_name: the second copy kept running"
kill -0 "$bridge_pid" 2>/dev/null || fail "$row_name: the first copy ended"
served_once
ok "the second copy ended at once"

echo "8. the local service under abuse (short form; the figures: scripts/http_abuse.py)"
row_failures=$failures
row_name="HTTP: idle, slow-loris, chunked, gzip, a flood of headers, invalid UTF-8"
# Under the sanitizers the memory is theirs as much as the service's (a
# shadow, a quarantine, a fake stack per thread): the bound here only catches
# a body taken whole; the 64 MB goal is the full form's, on a Release build.
if ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=8" python3 "$here/../../../scripts/http_abuse.py" "$bin" --short --max-rss 1024 \
  >"$work/http_abuse.out" 2>&1; then
  ok "$(tail -n +2 "$work/http_abuse.out" | head -6 | awk '{printf "%s p99 %s ms %s MB; ", $1, $4, $6}')"
else
  fail "$row_name:"
  cat "$work/http_abuse.out"
fi

echo "9. HOME and the XDG directories of the unit"
row_failures=$failures
row_name="the bridge's unit reads no settings from the bridge directory"
cmake --install "$bin/.." --prefix "$work/install" >/dev/null 2>&1 || true
unit=$work/install/share/veltar2000/veltar2000.service
if [ -f "$unit" ]; then
  grep -q '^Environment=HOME=%t/veltar2000 .*XDG_CONFIG_HOME=%t/veltar2000/config' "$unit" ||
    fail "$row_name: HOME or XDG_CONFIG_HOME not set away from the bridge directory"
  grep -q '^RestrictSUIDSGID=yes' "$unit" || fail "$row_name: no RestrictSUIDSGID"
  ok
else
  echo "  skipped: no installed unit"
fi

echo "10. the idempotency journal forged by a member"
row "a forged 'done' line in the bridge directory's Veltar.keys"
mkdir -m 700 "$dir/state"
printf 'K-77\tforged\tdone\t77\t%s\t-\r\n' "$(date +%s)" >"$bridge/Veltar.keys"
start_bridge
STATE_DIRECTORY="$dir/state" "$bin/veltar2000-http" --dir "$bridge" --port 0 --port-file "$dir/port" \
  2>"$dir/http.err" &
http_pid=$!
for _ in $(seq 50); do [ -s "$dir/port" ] && break; sleep 0.1; done
before=$(receipts_closed "$printer")
curl -s -m 30 -X POST -H 'Content-Type: application/json' -H 'Idempotency-Key: K-77' \
  --data '{"lines":[{"name":"PAINE","quantity":2,"price":300,"vat":"A"}],"payments":[{"mode":"C","amount":2000}]}' \
  "http://127.0.0.1:$(cat "$dir/port")/v1/sale" >"$dir/sale.json"
grep -q '"receipt":77\b' "$dir/sale.json" && fail "$row_name: the forged line was trusted: $(cat "$dir/sale.json")"
[ "$(receipts_closed "$printer")" = $((before + 1)) ] || fail "$row_name: the keyed sale printed $(($(receipts_closed "$printer") - before)): $(cat "$dir/sale.json")"
[ -s "$dir/state/Veltar.keys" ] || fail "$row_name: the journal is not in the service's state directory"
ok "$(head -c 80 "$dir/sale.json")"

echo "11. root in the shared directory"
if [ "$(id -u)" != 0 ]; then
  echo "  skipped: not root"
else
row "root starts the bridge and a client in a directory members can write"
chown nobody:nogroup "$bridge" && chmod 2775 "$bridge"
run_bridge "$bridge" "$printer" 10 "$dir/root"
grep -q 'run it as veltar2000' "$dir/root.err" || fail "$row_name: the bridge did not refuse root: $(head -c 200 "$dir/root.err")"
"$bin/veltar2000-request" --dir "$bridge" status >"$dir/rootcli.out" 2>&1 && fail "$row_name: the client worked as root"
grep -q 'refusing to run as root' "$dir/rootcli.out" || fail "$row_name: the client did not say why"
chown root:root "$bridge" && chmod 755 "$bridge"
served_once
ok "$(head -c 100 "$dir/root.err")"
fi

stop_row
echo
if [ "$failures" = 0 ]; then echo "every row held"; else echo "$failures findings"; fi
[ "$failures" = 0 ]
