#!/usr/bin/env bash
# Exactly once from the caller's retry to the fiscal memory: the real
# bridge, veltar2000-http and fpsim, a sale per cell with an item name of its
# own, broken in a different place in each cell and retried with the same
# Idempotency-Key until it answers. In every cell fpsim's receipt record must
# hold the sale exactly once and every answer must carry that receipt's
# number. (The client killed after the drop is the command-line client's
# cell, in request_e2e.sh.)
#
# Usage: exactly_once.sh BIN_DIR [CONCURRENT]   (CONCURRENT: 20)
# Prints one table row per cell for docs/RELIABILITY.md.
set -uo pipefail
bin=$(cd "$1" && pwd)
concurrent=${2:-20}
work=$(mktemp -d)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
trap 'stop_started; rm -rf "$work"' EXIT
readonly kRetrySeconds=180

# Posts the sale of NAME with KEY until it is done; prints the receipt. A
# 409 (still in progress), a 504 (still pending) or no answer at all (the
# service restarting) is retried, as a caller would.
retry_sale() {  # KEY NAME OUT
  local key=$1 name=$2 out=$3 code tries=0
  local deadline=$(( $(date +%s) + kRetrySeconds ))
  while :; do
    tries=$((tries + 1))
    code=$(curl -s -o "$out" -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
      -H "Idempotency-Key: $key" --data-binary "$(sale_body "$name")" "$base/v1/sale")
    [ "$code" = 200 ] && break
    case $code in 409|504|000) ;; *) cat "$out" >&2; echo "HTTP $code" >"$out.code"; return 1 ;; esac
    [ "$(date +%s)" -lt "$deadline" ] || { echo "no answer in ${kRetrySeconds} s" >"$out.code"; return 1; }
    sleep 0.2
    # The service may be restarting: read its port again.
    [ -s "$work/port" ] && base="http://127.0.0.1:$(cat "$work/port")"
  done
  echo "$tries" >"$out.tries"
  answer_field receipt "$out"
}

# Checks that NAME is in exactly one receipt and that every answer in FILES
# names it. Prints the row.
check_cell() {  # CELL NAME ANSWER...
  local cell=$1 name=$2 lines receipt a tries=0 answers=0
  shift 2
  lines=$(awk -F'\t' -v n="$name" '$1 == "LINE" && $2 == n' "$work/receipts" | wc -l)
  receipt=$(receipts_of "$name")
  [ "$lines" -eq 1 ] || fail "$cell: the sale is $lines times in fpsim's record"
  for a in "$@"; do
    answers=$((answers + 1))
    [ "$(answer_field receipt "$a")" = "$receipt" ] || fail "$cell: an answer says $(answer_field receipt "$a"), fpsim $receipt"
    tries=$((tries + $(cat "$a.tries")))
  done
  printf '| %s | 1 | %s | %s | %s |\n' "$cell" "$lines" "$answers" "$tries"
}

put_bridge
start_fpsim
start_bridge
start_http
echo "| cell | sales | times in fpsim's record | answers, all with that receipt | calls |"
echo "|---|---|---|---|---|"

# --- the connection dropped before the answer: the first call gives up
# after 0.3 s, long before the bridge's next look
curl -s -o /dev/null --max-time 0.3 -X POST -H 'Content-Type: application/json' -H 'Idempotency-Key: drop-1' \
  --data-binary "$(sale_body DROPPED)" "$base/v1/sale"
retry_sale drop-1 DROPPED "$work/a-drop" >/dev/null || fail "dropped connection: $(cat "$work/a-drop.code")"
echo 1 >"$work/a-drop.first.tries"
check_cell "connection dropped before the answer, retried" DROPPED "$work/a-drop"

# --- veltar2000-http killed while the bridge prints the sale (fpsim holds
# after a frame of it), restarted, retried
control "hold-after $(( $(last_frame) + 4 ))" || fail "hold-after"
held=$(grep -c ' held$' "$work/events")
curl -s -o /dev/null -X POST -H 'Content-Type: application/json' -H 'Idempotency-Key: svc-1' \
  --data-binary "$(sale_body SERVICEKILLED)" "$base/v1/sale" &
caller=$!
wait_held "$held"
kill_http
wait "$caller" 2>/dev/null
control release || fail "release"
start_http
retry_sale svc-1 SERVICEKILLED "$work/a-svc" >/dev/null || fail "service killed: $(cat "$work/a-svc.code")"
check_cell "veltar2000-http killed mid-sale, restarted, retried" SERVICEKILLED "$work/a-svc"

# --- the bridge and the service killed in the middle of the sale, both
# started again; the bridge finishes the receipt from the printer's state
control "hold-after $(( $(last_frame) + 6 ))" || fail "hold-after"
held=$(grep -c ' held$' "$work/events")
curl -s -o /dev/null -X POST -H 'Content-Type: application/json' -H 'Idempotency-Key: bridge-1' \
  --data-binary "$(sale_body BRIDGEKILLED)" "$base/v1/sale" &
caller=$!
wait_held "$held"
kill_bridge
kill_http
wait "$caller" 2>/dev/null
control release || fail "release"
start_bridge
start_http
retry_sale bridge-1 BRIDGEKILLED "$work/a-bridge" >/dev/null || fail "bridge killed: $(cat "$work/a-bridge.code")"
check_cell "bridge and veltar2000-http killed mid-sale, both restarted, retried" BRIDGEKILLED "$work/a-bridge"

# --- concurrent calls with different keys: each printed once, none lost
pids=()
for i in $(seq "$concurrent"); do
  retry_sale "many-$i" "MANY-$i" "$work/a-many-$i" >/dev/null &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || fail "a concurrent sale was not answered"; done
total_tries=0
for i in $(seq "$concurrent"); do
  check_cell "many-$i" "MANY-$i" "$work/a-many-$i" >/dev/null
  total_tries=$((total_tries + $(cat "$work/a-many-$i.tries")))
done
distinct=$(for i in $(seq "$concurrent"); do answer_field receipt "$work/a-many-$i"; done | sort -u | wc -l)
[ "$distinct" -eq "$concurrent" ] || fail "$concurrent sales got $distinct receipt numbers"
printf '| %s concurrent calls, %s keys | %s | each once | %s, all different | %s |\n' \
  "$concurrent" "$concurrent" "$concurrent" "$concurrent" "$total_tries"

# --- concurrent calls with one key: printed once, every call that answered
# carries that receipt
pids=()
for i in $(seq "$concurrent"); do
  retry_sale same-1 SAMEKEY "$work/a-same-$i" >/dev/null &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || fail "a call of the same key was not answered"; done
answers=()
for i in $(seq "$concurrent"); do answers+=("$work/a-same-$i"); done
check_cell "$concurrent concurrent calls, one key" SAMEKEY "${answers[@]}"
echo "exactly_once: every cell printed its sale once and answered every retry with its receipt"
