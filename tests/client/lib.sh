# Shared by the end-to-end tests of the clients: a bridge directory of its
# own with the real veltar2000 polling in it without a display, and fpsim on
# a pseudo-terminal. Every wait has a deadline; only the processes started
# here are ended, by their ids.
#
# Source it with $bin (the build's bin directory) and $work (a temporary
# directory) set. The bridge directory is $work/bridge.

readonly kBridgeStartSeconds=60

pids_started=()

stop_started() {
  local pid
  for pid in "${pids_started[@]}"; do
    kill -TERM "$pid" 2>/dev/null
  done
  for pid in "${pids_started[@]}"; do
    wait "$pid" 2>/dev/null
  done
  pids_started=()
}

fail() {
  echo "FAILED: $*" >&2
  for f in "$work/bridge/ERR.TXT" "$work/bridge/Veltar.log" "$work/fpsim.log" "$work/http.log"; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 15 "$f" | iconv -f CP1250 -t UTF-8 >&2; }
  done
  exit 1
}

# The bridge directory: the program, the library, settings that keep it
# polling (TipInterfata=0), the VAT rates of a new fpsim and the shop's lines.
put_bridge() {
  local b=$work/bridge
  mkdir -p "$b"
  cp "$bin/veltar2000" "$bin/libkordal.so" "$b/"
  printf '[Mag]\r\nComPort=1\r\nMultiplu=0\r\nTipInterfata=0\r\nTipMesaj=0\r\nTitlu=VELTAR\r\nNRPOS=1\r\n' >"$b/Conf.ini"
  printf '21.00\t11.00\t0.00\t0.00\t\r\n' >"$b/TVA.TXT"
  printf 'MAGAZIN TEST\r\nStr. Lunga 1\r\nCIF RO123\r\nVa multumim!\r\nLa revedere\r\n' >"$b/GENERALE.TXT"
}

start_fpsim() {
  "$bin/fpsim" --link "$work/COM1" --state "$work/state" --journal "$work/roll.txt" \
    --receipts "$work/receipts" --control "$work/ctl" --events "$work/events" 2>>"$work/fpsim.log" &
  fpsim_pid=$!
  pids_started+=("$fpsim_pid")
  local _
  for _ in $(seq 200); do
    [ -L "$work/COM1" ] && [ -p "$work/ctl" ] && return 0
    sleep 0.05
  done
  fail "fpsim did not come up"
}

# A control line, and the wait until fpsim has taken it.
control() {
  local before _
  before=$(grep -c "^fpsim: control: " "$work/fpsim.log")
  echo "$1" >"$work/ctl"
  for _ in $(seq 200); do
    [ "$(grep -c "^fpsim: control: " "$work/fpsim.log")" -gt "$before" ] && return 0
    sleep 0.02
  done
  return 1
}

# The bridge without a display, polling until it is stopped.
start_bridge() {
  local seen
  seen=$(awk '$2 == 15' "$work/events" 2>/dev/null | wc -l)
  (cd "$work/bridge" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LC_ALL \
     LC_NUMERIC=C.UTF-8 KORDAL_COM1="$work/COM1" "$work/bridge/veltar2000" >>"$work/bridge.out" 2>&1) &
  bridge_pid=$!
  pids_started+=("$bridge_pid")
  # Trading has started when the pre-checks have read the printer's rates:
  # the first polling tick follows at once.
  local deadline=$(( $(date +%s) + kBridgeStartSeconds ))
  while [ "$(awk '$2 == 15' "$work/events" 2>/dev/null | wc -l)" -le "$seen" ]; do
    kill -0 "$bridge_pid" 2>/dev/null || fail "the bridge ended at start"
    [ "$(date +%s)" -lt "$deadline" ] || fail "the bridge did not start trading"
    sleep 0.05
  done
}

kill_bridge() {
  kill -KILL "$bridge_pid" 2>/dev/null
  wait "$bridge_pid" 2>/dev/null
}

# fpsim's record of closed fiscal receipts: how many.
receipt_count() { grep -c '^RECEIPT' "$work/receipts" 2>/dev/null || true; }
# The numbers of the receipts that hold a line named $1.
receipts_of() { awk -F'\t' -v n="$1" '/^RECEIPT/ {r=$2} /^LINE/ && $2==n {print r}' "$work/receipts" 2>/dev/null | sort -u; }

# fpsim's `show`: waits for its display line and prints it.
show_display() {
  local before _
  before=$(grep -ac "^display \[" "$work/fpsim.log")
  echo show >"$work/ctl"
  for _ in $(seq 200); do
    [ "$(grep -ac "^display \[" "$work/fpsim.log")" -gt "$before" ] && break
    sleep 0.02
  done
  grep -a "^display \[" "$work/fpsim.log" | tail -n 1
}

# veltar2000-http on a free port of 127.0.0.1, for the bridge directory.
start_http() {
  rm -f "$work/port"
  "$bin/veltar2000-http" --dir "$work/bridge" --port 0 --port-file "$work/port" --timeout "${http_timeout:-120}" \
    "$@" 2>>"$work/http.log" &
  http_pid=$!
  pids_started+=("$http_pid")
  local _
  for _ in $(seq 200); do
    [ -s "$work/port" ] && break
    sleep 0.02
  done
  [ -s "$work/port" ] || fail "veltar2000-http did not start"
  port=$(cat "$work/port")
  base="http://127.0.0.1:$port"
}

kill_http() {
  kill -KILL "$http_pid" 2>/dev/null
  wait "$http_pid" 2>/dev/null
}

# With VELTAR_HTTP_RECORD naming a file, every call made through post and get
# is written into it, one line each: method, path, status, content type and
# a copy of the body (beside the file), for the check against the service's
# description (docs/openapi.yaml).
record_call() {  # METHOD PATH CODE CONTENT-TYPE
  [ -n "${VELTAR_HTTP_RECORD:-}" ] || return 0
  local copy
  copy="$VELTAR_HTTP_RECORD.$(cat "$VELTAR_HTTP_RECORD" 2>/dev/null | wc -l).body"
  cp "$work/answer" "$copy" 2>/dev/null || : >"$copy"
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$copy" >>"$VELTAR_HTTP_RECORD"
}

# POST PATH BODY [curl options...]: the answer in $work/answer, the status printed.
post() {
  local path=$1 body=$2 a got
  local type=(-H 'Content-Type: application/json')
  shift 2
  for a in "$@"; do [[ $a == Content-Type:* ]] && type=(); done
  got=$(curl -s -o "$work/answer" -w '%{http_code}\t%{content_type}' -X POST "${type[@]}" --data-binary "$body" \
    "$@" "$base$path")
  record_call POST "$path" "${got%%$'\t'*}" "${got#*$'\t'}"
  printf '%s' "${got%%$'\t'*}"
}

# GET PATH [curl options...]: the answer in $work/answer, the status printed.
get() {
  local path=$1 got
  shift
  got=$(curl -s -o "$work/answer" -w '%{http_code}\t%{content_type}' "$@" "$base$path")
  record_call GET "$path" "${got%%$'\t'*}" "${got#*$'\t'}"
  printf '%s' "${got%%$'\t'*}"
}
answer_field() { grep -o "\"$1\":[^,}]*" "${2:-$work/answer}" | head -n 1 | cut -d: -f2- | tr -d '"'; }

# A sale of one line named $1.
sale_body() { printf '{"lines":[{"name":"%s","quantity":1,"price":%s,"vat":"A"}],"payments":[{"mode":"C","amount":%s}]}' "$1" "${2:-100}" "${2:-100}"; }

# The number of the last frame fpsim has read.
last_frame() { awk '$1 ~ /^[0-9]+$/ { n = $1 } END { print n + 0 }' "$work/events" 2>/dev/null; }

# Waits until fpsim holds (after a hold-after control line).
wait_held() {
  local deadline=$(( $(date +%s) + 60 ))
  until grep -q ' held$' "$work/events" 2>/dev/null && [ "$(grep -c ' held$' "$work/events")" -gt "${1:-0}" ]; do
    [ "$(date +%s)" -lt "$deadline" ] || fail "fpsim never held"
    sleep 0.02
  done
}
