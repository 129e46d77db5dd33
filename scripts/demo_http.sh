# The clients' part of scripts/demo.sh (--http), sourced by it once the
# bridge directory is laid out and fpsim runs: the bridge keeps running
# without a display, veltar2000-http serves it on 127.0.0.1, and one call of
# each kind goes through curl. Not a program of its own: it uses demo.sh's
# variables ($bin, $demo, $bridge, $link, $control, $roll, $once) and
# functions (fail, show, stop_all).

http_port=${VELTAR_DEMO_PORT:-8420}
port_file="$demo/http.port"

# The bridge without a display (TipInterfata=0 and no DISPLAY: no window, no
# tray), polling until it is stopped; the service in front of it.
(cd "$bridge" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LC_ALL LC_NUMERIC=C.UTF-8 \
   KORDAL_COM1="$link" "$bridge/veltar2000" >"$demo/bridge.out" 2>&1) &
bridge_pid=$!
"$bin/veltar2000-http" --dir "$bridge" --port "$http_port" --port-file "$port_file" --timeout 120 \
  2>"$demo/http.log" &
http_pid=$!

# Ctrl-C (or a TERM) stops the three programs and ends the demo.
trap 'echo; echo "demo: stopping the service, the bridge and fpsim"; stop_all; exit 0' INT TERM

for _ in $(seq 100); do
  [ -s "$port_file" ] && break
  kill -0 "$http_pid" 2>/dev/null || fail "veltar2000-http did not start: $(cat "$demo/http.log")"
  sleep 0.1
done
[ -s "$port_file" ] || fail "veltar2000-http did not start within 10 s"
base="http://127.0.0.1:$(cat "$port_file")"

# The bridge trades once its start checks have read the printer: STARE.TXT
# says trading=on, and the service's status repeats it.
deadline=$(( $(date +%s) + 60 ))
until curl -s "$base/v1/status" 2>/dev/null | grep -q '"trading":"on"'; do
  kill -0 "$bridge_pid" 2>/dev/null || fail "the bridge ended at start: $(cat "$demo/bridge.out")"
  [ "$(date +%s)" -lt "$deadline" ] || fail "the bridge did not start trading within 60 s"
  sleep 0.2
done

# One call: shows the curl line as a person would type it, then the answer;
# fails unless the answer is 200.
calls=0
call() {
  local path=$1 body=${2:-} shown code
  shift 2 || shift $#
  local args=(-s -o "$demo/answer" -w '%{http_code}')
  if [ -n "$body" ]; then
    args+=(-H 'Content-Type: application/json' "$@" -d "$body")
    shown="curl -s $base$path -H 'Content-Type: application/json'"
    for h in "$@"; do [ "$h" = -H ] || shown+=" -H '$h'"; done
    shown+=" -d '$body'"
  elif [ "$path" = /v1/status ]; then
    shown="curl -s $base$path"
  else
    # An empty body, said as one (Content-Length: 0): a POST without any
    # length is refused by the server.
    args+=(-d '')
    shown="curl -s -d '' $base$path"
  fi
  echo "\$ $shown"
  code=$(curl "${args[@]}" "$base$path") || fail "curl could not reach $base$path"
  cat "$demo/answer"
  echo
  [ "$code" = 200 ] || fail "$path answered $code"
  calls=$((calls + 1))
}

# Amounts are in bani: the example Conf.ini says Multiplu=0 (whole numbers).
sale='{"lines":[{"name":"Paine alba","quantity":2,"price":350,"vat":"A"},{"name":"Lapte 1L","quantity":1,"price":700,"vat":"B"}],"payments":[{"mode":"C","amount":1400}]}'

echo
echo "== veltar2000-http on $base, for the bridge directory $bridge"
echo
echo "== the status: the keys of STARE.TXT, the last error, the requests waiting"
call /v1/status
echo
echo "== a sale with a key of its own: printed once"
call /v1/sale "$sale" -H 'Idempotency-Key: demo-0001'
grep -q '"receipt":' "$demo/answer" || fail "the sale's answer has no receipt number"
echo
echo "== the same sale again with the same key: answered from the journal, not printed again"
call /v1/sale "$sale" -H 'Idempotency-Key: demo-0001'
grep -q '"replayed":true' "$demo/answer" || fail "the retry was not answered from the journal"
echo
echo "== cash into the drawer (100 lei), the customer display, the drawer"
call /v1/cash '{"amount":10000}'
call /v1/display '{"text":"Buna ziua"}'
call /v1/drawer
echo
echo "== a non-fiscal receipt, a printer function (32), the X report"
call /v1/nonfiscal '{"lines":["BON DE TEST","VELTAR2000"]}'
call /v1/function '{"code":32}'
call /v1/report/x
echo
echo "== the day-end report (Z), archived in Rap/"
call /v1/report/z
echo
[ "$(grep -c '^RECEIPT' "$roll.receipts" 2>/dev/null)" = 1 ] || fail "fpsim did not record exactly one receipt"
echo "demo: $calls calls answered, one fiscal receipt on the roll ($roll)"

if [ "$once" -eq 1 ]; then
  stop_all
  exit 0
fi

cat <<TRY

== Try next (the service keeps running; Ctrl-C stops everything)
  the technician's page:  $base/   (in a browser)
  a sale of your own:
    curl -s $base/v1/sale -H 'Content-Type: application/json' -H 'Idempotency-Key: my-0001' \\
      -d '{"lines":[{"name":"Apa plata","quantity":1,"price":250,"vat":"A"}]}'
  the status:             curl -s $base/v1/status
  the same with the CLI:  $bin/veltar2000-request --dir $bridge status
  a printer trouble:      echo 'paper-out on' > $control   (then 'paper-out off'; fpsim --help lists them)
  the paper roll:         tail -f $roll
  the bridge's log:       $bridge/Veltar.log
TRY
while kill -0 "$http_pid" 2>/dev/null && kill -0 "$bridge_pid" 2>/dev/null; do
  sleep 1
done
fail "a program ended by itself (see $demo/http.log, $demo/bridge.out)"
