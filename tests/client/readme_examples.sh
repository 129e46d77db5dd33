#!/usr/bin/env bash
# Every client call README.md shows, run as written against the real bridge
# polling its directory and fpsim: the veltar2000-request lines (the program
# copied beside a veltar.dir naming the test's bridge directory, with
# sale.json the project's examples/clients/sale.json) and the curl lines
# (only the port changed to the test service's). Each must answer done.
#
# Usage: readme_examples.sh BIN_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
trap 'stop_started; rm -rf "$work"' EXIT

put_bridge
start_fpsim
start_bridge
start_http

# The command-line client as installed beside the bridge: veltar.dir names
# the directory, so the lines need no --dir.
mkdir -p "$work/client" "$work/cwd"
cp "$bin/veltar2000-request" "$work/client/"
echo "$work/bridge" >"$work/client/veltar.dir"
cp "$root/examples/clients/sale.json" "$work/cwd/sale.json"
printf 'BON DE TEST\nlinia 2\n' >"$work/cwd/bon.txt"

ran=0
while IFS= read -r line; do
  cmd=${line#    }
  cmd=${cmd%%#*}
  (cd "$work/cwd" && PATH="$work/client:$PATH" bash -c "$cmd") >"$work/out" 2>"$work/err" ||
    fail "README line '$cmd': exit $? $(cat "$work/out" "$work/err")"
  ran=$((ran + 1))
done < <(grep -E '^    veltar2000-request ' "$root/README.md")
[ "$ran" -ge 10 ] || fail "only $ran veltar2000-request lines found in README.md"

# The curl lines, joined at their continuation backslashes.
mapfile -t calls < <(awk '/^    curl / { c = substr($0, 5); while (c ~ /\\$/) { getline n; sub(/\\$/, "", c); sub(/^ +/, " ", n); c = c n } print c }' "$root/README.md")
[ "${#calls[@]}" -ge 9 ] || fail "only ${#calls[@]} curl lines found in README.md"
for call in "${calls[@]}"; do
  cmd=${call//127.0.0.1:8420/127.0.0.1:$port}
  (cd "$root" && bash -c "$cmd") >"$work/answer" 2>"$work/err" || fail "README curl '$call': exit $?"
  case $cmd in
    */v1/status*) grep -q '"trading":"on"' "$work/answer" || fail "README curl '$call': $(cat "$work/answer")" ;;
    *) grep -q '"status":"done"' "$work/answer" || fail "README curl '$call': $(cat "$work/answer")" ;;
  esac
  ran=$((ran + 1))
done
# The example sale printed (the CLI's; the curl one with the same key and
# body is answered from the journal), and a non-fiscal receipt.
[ "$(receipt_count)" -ge 1 ] || fail "the README's sale printed no receipt"
echo "readme_examples: $ran README calls answered as documented"
