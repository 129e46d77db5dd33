#!/usr/bin/env bash
# veltar2000-http end to end over loopback: the real bridge polling its
# directory against fpsim, one call per endpoint checked against fpsim's
# records, then a table of bad bodies and headers, each to its status code
# and the field it names, with nothing written to the bridge's directory.
#
# Usage: http_e2e.sh BIN_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
trap 'stop_started; rm -rf "$work"' EXIT

expect() {  # WHAT CODE GOT
  [ "$3" = "$2" ] || { cat "$work/answer" >&2; echo >&2; fail "$1: HTTP $3, expected $2"; }
}

put_bridge
start_fpsim
start_bridge
start_http --allow-origin https://pos.example.ro

# --- a listed origin may call it from a browser: the preflight and the call
curl -s -D "$work/headers" -o /dev/null -X OPTIONS -H 'Origin: https://pos.example.ro' \
  -H 'Access-Control-Request-Method: POST' -H 'Access-Control-Request-Headers: content-type,idempotency-key' \
  "$base/v1/sale"
tr -d '\r' <"$work/headers" | grep -qx 'Access-Control-Allow-Origin: https://pos.example.ro' ||
  fail "the preflight of a listed origin is not allowed"
tr -d '\r' <"$work/headers" | grep -qi '^Access-Control-Allow-Headers: .*Idempotency-Key' ||
  fail "the preflight does not allow Idempotency-Key"
tr -d '\r' <"$work/headers" | grep -qi '^Access-Control-Allow-Private-Network' &&
  fail "the preflight allows the private network without being asked"
# Chrome's question before a public page reaches 127.0.0.1: yes for a listed
# origin only.
for origin in https://pos.example.ro https://other.example.ro; do
  curl -s -D "$work/headers" -o /dev/null -X OPTIONS -H "Origin: $origin" -H 'Access-Control-Request-Method: POST' \
    -H 'Access-Control-Request-Private-Network: true' "$base/v1/sale"
  allowed=$(tr -d '\r' <"$work/headers" | grep -ci '^Access-Control-Allow-Private-Network: true$')
  [ "$origin" = https://pos.example.ro ] && [ "$allowed" -ne 1 ] && fail "the private network is not allowed to $origin"
  [ "$origin" != https://pos.example.ro ] && [ "$allowed" -ne 0 ] && fail "the private network is allowed to $origin"
done
curl -s -D "$work/headers" -o /dev/null -H 'Origin: https://pos.example.ro' "$base/v1/status"
tr -d '\r' <"$work/headers" | grep -qx 'Access-Control-Allow-Origin: https://pos.example.ro' ||
  fail "a listed origin's call carries no Access-Control-Allow-Origin"

# --- one call per endpoint
code=$(get /v1/status)
expect "status" 200 "$code"
grep -q '"trading"' "$work/answer" || fail "status: no trading key"

code=$(post /v1/sale "$(sale_body "Apă plată" 350)" -H 'Idempotency-Key: e2e-1')
expect "sale" 200 "$code"
receipt=$(answer_field receipt)
[ "$(receipts_of "$(printf 'Ap\xe3 plat\xe3')")" = "$receipt" ] || fail "sale: fpsim has not receipt $receipt"
awk -F'\t' -v r="$receipt" '$1=="RECEIPT" && $2==r {print $4}' "$work/receipts" | grep -qx 350 ||
  fail "sale: receipt $receipt's total is not 350"

code=$(post /v1/display '{"text":"Bună ziua, șef"}')
expect "display" 200 "$code"
show_display | grep -aq "Bun$(printf '\xe3') ziua, $(printf '\xbae')f" || fail "display: not on fpsim's display"

before=$(awk '$2 == 37' "$work/events" | wc -l)
code=$(post /v1/drawer '')
expect "drawer" 200 "$code"
[ "$(awk '$2 == 37' "$work/events" | wc -l)" -gt "$before" ] || fail "drawer: not opened"

code=$(post /v1/cash '{"amount":200}')
expect "cash" 200 "$code"
drawer=$(answer_field drawer)
code=$(post /v1/cash '{"amount":0}')
expect "cash sums" 200 "$code"
[ "$(answer_field drawer)" = "$drawer" ] || fail "cash: the drawer holds $(answer_field drawer), not $drawer"

code=$(post /v1/function '{"code":32}')
expect "function" 200 "$code"
answer_field reply | grep -qE '^[0-9]{2}\.[0-9]{2}\.[0-9]{4} ' || fail "function 32: no date"
answer_field status_bytes | grep -qE '^[0-9a-f]{16}$' || fail "function 32: no status bytes"

code=$(post /v1/nonfiscal '{"lines":["PROBA HTTP","linia 2"]}')
expect "nonfiscal" 200 "$code"
grep -q "PROBA HTTP" "$work/roll.txt" || fail "nonfiscal: not on fpsim's roll"

before=$(awk '$2 == 33' "$work/events" | wc -l)
code=$(post /v1/report/x '')
expect "x report" 200 "$code"
[ "$(awk '$2 == 33' "$work/events" | wc -l)" -gt "$before" ] || fail "x report: no report command"

code=$(post /v1/report/periodic '{"from":"2026-01-01","to":"2026-12-31"}')
expect "periodic report" 200 "$code"
grep -q "RAPORT MF SUMAR" "$work/roll.txt" || fail "periodic report: not on fpsim's roll"

code=$(post /v1/report/z '{}')
expect "z report" 200 "$code"
grep -q '"counter_b":[0-9]' "$work/answer" || fail "z report: the counters are not numbers: $(cat "$work/answer")"
line=$(answer_field line)
tr -d '\r' <"$work/bridge/RSPRAPZ.TXT" | grep -qxF "$line" || fail "z report: '$line' is not RSPRAPZ.TXT"

code=$(get /)
expect "page" 200 "$code"
grep -q 'lang="ro"' "$work/answer" || fail "page: not the Romanian page"

# --- the technician's reads: the log, the archive the Z report just filled
expect "log" 200 "$(get '/v1/log?lines=5')"
grep -q '"lines":\[' "$work/answer" || fail "log: no lines"
expect "log lines 0" 400 "$(get '/v1/log?lines=0')"
expect "archive" 200 "$(get /v1/archive)"
report=$(grep -o '"name":"[0-9]*\.[0-9]*"' "$work/answer" | head -n 1 | cut -d'"' -f4)
[ -n "$report" ] || fail "archive: the Z report is not listed"
expect "archive file" 200 "$(get "/v1/archive/$report")"
cmp -s "$work/answer" "$work/bridge/Rap/$report" || fail "archive: $report is not the bytes of Rap/$report"
expect "archive outside" 404 "$(get /v1/archive/..%2FConf.ini)"

# --- bad input: nothing of it may reach the directory
ls "$work/bridge" | sort >"$work/before"
big=$(head -c 70000 /dev/zero | tr '\0' ' ')
line_ok='{"name":"a","quantity":1,"price":1,"vat":"A"}'
# path | body | extra header | code | field named
while IFS='|' read -r path body header want field; do
  [ -z "$path" ] && continue
  args=()
  [ -n "$header" ] && args=(-H "$header")
  [ "$body" = BIG ] && body="{\"lines\":[$line_ok],\"x\":\"$big\"}"
  code=$(post "$path" "$body" "${args[@]}")
  [ "$code" = "$want" ] || { cat "$work/answer" >&2; fail "bad input '$path $body $header': HTTP $code, expected $want"; }
  if [ -n "$field" ]; then
    grep -qF "\"field\":\"$field\"" "$work/answer" || { cat "$work/answer" >&2; fail "bad input '$path $body': does not name $field"; }
  fi
done <<TABLE
/v1/sale|{"lines":[||400|body
/v1/sale|[]||400|body
/v1/sale|{}||400|lines
/v1/sale|{"lines":[$line_ok],"tip":1}||400|tip
/v1/sale|{"lines":[{"name":"a","quantity":"1","price":1,"vat":"A"}]}||400|lines[0].quantity
/v1/sale|{"lines":[{"name":"a","quantity":1,"price":1,"vat":"A"}],"payments":[{"mode":"C","amount":true}]}||400|payments[0].amount
/v1/sale|{"lines":[{"name":"a","quantity":1,"price":1.5,"vat":"A"}]}||422|lines[0].price
/v1/sale|{"lines":[{"name":"Ж","quantity":1,"price":1,"vat":"A"}]}||422|lines[0].name
/v1/sale|{"lines":[{"name":"a","quantity":1,"price":1,"vat":"Z"}]}||422|lines[0].vat
/v1/sale|{"lines":[{"name":"a","quantity":1,"price":1,"vat":"A"}],"payments":[{"mode":"Q","amount":1}]}||422|payments[0].mode
/v1/sale|{"lines":[$line_ok]}|Idempotency-Key: bad key|400|Idempotency-Key
/v1/sale|{"lines":[$line_ok]}|Idempotency-Key;|400|Idempotency-Key
/v1/drawer|{}|Idempotency-Key;|400|Idempotency-Key
/v1/sale|BIG||413|
/v1/sale|{"lines":[$line_ok]}|Content-Type: text/plain|415|Content-Type
/v1/sale|{"lines":[$line_ok]}|Origin: http://evil.example|403|Origin
/v1/sale|{"lines":[$line_ok]}|Host: evil.example|403|Host
/v1/cash|{"amount":"1"}||400|amount
/v1/cash|{"amount":1e999}||400|body
/v1/cash|{"amount":1.005}||422|amount
/v1/display|{"text":"$(printf '%041d' 0)"}||422|text
/v1/display|{"text":"a\\tb"}||422|text
/v1/function|{"code":99}||422|code
/v1/sale|{"lines":[$line_ok],"buyer_tax_code":"RO14399841"}||422|buyer_tax_code
/v1/report/periodic|{"from":"2026-12-31","to":"2026-12-01"}||422|to
/v1/report/periodic|{"from":"2026-12-01"}||400|to
/v1/function|{"code":14,"parameter":"x"}||422|parameter
/v1/nonfiscal|{"lines":[]}||422|lines
/v1/nonfiscal|{"lines":["$"]}||422|lines[0]
/v1/report/x|{"now":1}||400|now
/v1/drawer|{}|Idempotency-Key: k|400|Idempotency-Key
/v1/nope|{}||404|
TABLE
ls "$work/bridge" | sort >"$work/after"
diff "$work/before" "$work/after" >&2 || fail "bad input wrote into the bridge's directory"

# A token file root alone may write: without the token, no request.
stop_started
start_fpsim
start_bridge
printf 'a-token-of-more-than-16\n' >"$work/token"
chmod 600 "$work/token"
if [ "$(id -u)" -eq 0 ]; then
  start_http --token-file "$work/token"
  expect "no token" 401 "$(post /v1/drawer '')"
  expect "wrong token" 401 "$(post /v1/drawer '' -H 'Authorization: Bearer a-token-of-more-than-17')"
  expect "token" 200 "$(post /v1/drawer '' -H 'Authorization: Bearer a-token-of-more-than-16')"
  chmod 660 "$work/token"
  "$bin/veltar2000-http" --dir "$work/bridge" --port 0 --token-file "$work/token" 2>"$work/answer" &&
    fail "a token file others may write was taken"
  grep -q "root alone" "$work/answer" || fail "the refused token file is not explained"
fi
echo "http_e2e: every endpoint carried out and checked against fpsim; bad input refused, nothing written"
