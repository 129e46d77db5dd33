#!/usr/bin/env bash
# A sale from a shell script: one command, a key that makes a retry safe,
# and the exit code that says what happened.
#
#   examples/clients/sale.sh RECEIPT-KEY [SALE.json] [BRIDGE-DIRECTORY]
set -u
key=${1:?usage: sale.sh RECEIPT-KEY [SALE.json] [BRIDGE-DIRECTORY]}
sale=${2:-$(dirname "$0")/sale.json}
dir=${3:-/var/lib/veltar2000}
for attempt in 1 2 3; do
  answer=$(veltar2000-request --dir "$dir" --json --key "$key" --timeout 60 sale "$sale")
  case $? in
    0) echo "printed: $answer"; exit 0 ;;
    3) echo "no answer yet (attempt $attempt), the sale is pending: retrying with the same key" >&2 ;;
    4) echo "the bridge does not trade now: $answer" >&2; exit 4 ;;
    *) echo "refused: $answer" >&2; exit 1 ;;
  esac
done
echo "still no answer: the sale stays pending; retry later with key $key" >&2
exit 3
