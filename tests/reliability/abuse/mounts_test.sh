#!/usr/bin/env bash
# The bridge directory becomes read-only, or full, in the middle of a sale:
# the directory is a small tmpfs of its own; the virtual printer holds right
# after the receipt opened (hold-after), the test remounts the directory
# read-only or fills it, then releases the printer. The run must end with a
# clear reason and print nothing twice; once the directory is writable again
# the next run must finish the very sale: exactly one receipt, answered.
# Runs in a mount namespace of its own; ends 77 when mounting is not allowed.
#
#   mounts_test.sh BIN_DIR
set -uo pipefail
if [ -z "${VELTAR_IN_NAMESPACE:-}" ]; then
  VELTAR_IN_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@" 2>/dev/null || {
    echo "SKIP: no mount namespace here"; exit 77; }
fi
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/veltar-mounts.XXXXXX)
chmod 755 "$work"
source "$here/common.sh"
bridge_pid=
cleanup() {
  [ -n "$bridge_pid" ] && kill -TERM "$bridge_pid" 2>/dev/null
  stop_printer
  while mountpoint -q "$work/m/bridge" 2>/dev/null; do umount "$work/m/bridge" || break; done
  mountpoint -q "$work/m" && umount "$work/m"
  [ -n "${VELTAR_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/m"
if ! mount -t tmpfs -o size=64m,mode=755 tmpfs "$work/m" 2>/dev/null; then
  echo "SKIP: mounting a tmpfs is not permitted"; exit 77
fi
umount "$work/m"

# The request frame that opens the receipt (command 7), from a clean run.
start_printer "$work/reference/printer" || exit 1
lay_out_bridge "$work/reference/bridge"
cp "$examples/VANZARI.TXT" "$examples/DESCRIERE.TXT" "$work/reference/bridge/"
run_bridge "$work/reference/bridge" "$work/reference/printer" 60 "$work/reference/run"
stop_printer
open_frame=$(awk '$2 == 7 { print $1; exit }' "$work/reference/printer/events")
[ -n "$open_frame" ] || { echo "FAIL: the clean sale opened no receipt"; exit 1; }

wrong=0
rows=()
# mid_sale NAME ACTION: ACTION (readonly or full) strikes while the printer
# holds after opening the receipt.
mid_sale() {
  local name=$1 action=$2
  local printer=$work/$name/printer
  local bridge=$work/m/bridge
  local out=$work/$name
  mkdir -p "$out"
  mount -t tmpfs -o size=64m,mode=755 tmpfs "$work/m" || return 1
  lay_out_bridge "$bridge"
  cp "$examples/VANZARI.TXT" "$examples/DESCRIERE.TXT" "$bridge/"
  touch -d '-5 seconds' "$bridge/VANZARI.TXT"
  start_printer "$printer" || return 1
  control "$printer" "hold-after $open_frame"
  run_bridge "$bridge" "$printer" 120 "$out/first" &
  bridge_pid=$!
  local _ held=no
  for _ in $(seq 300); do
    grep -q "^$open_frame 7 .*held" "$printer/events" 2>/dev/null && { held=yes; break; }
    sleep 0.1
  done
  local struck=
  case $action in
    readonly)
      # The tmpfs itself read-only. The bridge holds its directory open and
      # works relative to that descriptor, so a read-only view mounted over
      # the path would not reach it; its lock is on that read-only
      # descriptor, so nothing keeps the remount from taking.
      mount -o remount,ro "$work/m" && struck=yes ;;
    full)
      dd if=/dev/zero of="$bridge/filler" bs=64k 2>/dev/null
      [ "$(df --output=avail "$bridge" | tail -n 1 | tr -d ' ')" -lt 64 ] && struck=yes ;;
  esac
  control "$printer" release
  wait "$bridge_pid"
  bridge_pid=
  local status
  status=$(cat "$out/first.status")
  local n_first
  n_first=$(receipts_closed "$printer"); n_first=${n_first:-0}
  local told
  told=$(grep -v '^$' "$out/first.err" | grep -m1 -iE 'read-only|space|Eroare|nu ' | tr -d '\r' |
    iconv -c -f CP1250 -t UTF-8 | cut -c1-100)
  local sale_stays=no
  [ -e "$bridge/VANZARI.TXT" ] && sale_stays=yes
  # The directory writable again, the next run.
  case $action in
    readonly) mount -o remount,rw "$work/m" ;;
    full) rm -f "$bridge/filler" ;;
  esac
  run_bridge "$bridge" "$printer" 120 "$out/second"
  control "$printer" show
  sleep 0.2
  stop_printer
  local n
  n=$(receipts_closed "$printer"); n=${n:-0}
  local number total still_open
  number=$(receipt_numbers "$printer" | tr -d ' ')
  total=$(grep -m1 '^RECEIPT' "$printer/receipts" | cut -f4)
  still_open=$(grep -a '^receipt' "$printer/fpsim.log" | tail -n 1)
  local verdict=right why=()
  [ "$held" = yes ] || { verdict=wrong; why+=("the printer never held after opening"); }
  [ "$struck" = yes ] || { verdict=wrong; why+=("the directory could not be made $action"); }
  [ "$status" = 124 ] && { verdict=wrong; why+=("first run did not end"); }
  [ "$status" -ge 128 ] 2>/dev/null && { verdict=wrong; why+=("first run crashed ($status)"); }
  [ -n "$told" ] || { verdict=wrong; why+=("first run gave no reason"); }
  [ "$n_first" = 0 ] || [ "$sale_stays" = yes ] || { verdict=wrong; why+=("sale gone unanswered"); }
  [ "$n" = 1 ] || { verdict=wrong; why+=("$n receipts after the second run"); }
  [ "$total" = 173470 ] || { verdict=wrong; why+=("total $total"); }
  printf ' %s\t\r\n' "$number" | cmp -s - "$bridge/BON.TXT" || { verdict=wrong; why+=("BON.TXT"); }
  [ -e "$bridge/VANZARI.TXT" ] && { verdict=wrong; why+=("VANZARI.TXT stays"); }
  case $still_open in *"none open"*) ;; *) verdict=wrong; why+=("a receipt left open: $still_open") ;; esac
  grep -qE 'ERROR: AddressSanitizer|runtime error:' "$out/first.err" "$out/second.err" &&
    { verdict=wrong; why+=("sanitizer"); }
  rows+=("$action mid-sale|first run: exit $status, $n_first receipts closed, VANZARI.TXT stays: $sale_stays; said: $told; ERR.TXT: $(first_err "$bridge")|second run: $n receipt ($number, total $total), BON.TXT '$(tr -d '\r' <"$bridge/BON.TXT" 2>/dev/null | sed 's/\t/⇥/g')'|$verdict${why:+: ${why[*]}}")
  [ "$verdict" = right ] || wrong=$((wrong + 1))
  umount "$work/m"
}
first_err() { [ -f "$1/ERR.TXT" ] && head -n 1 "$1/ERR.TXT" | tr -d '\r' | iconv -c -f CP1250 -t UTF-8 | cut -c1-80; }

mid_sale readonly readonly
mid_sale full full

echo "| input | what the bridge did | what the sales application sees after recovery | verdict |"
echo "|---|---|---|---|"
for r in "${rows[@]}"; do echo "| ${r//|/ | } |"; done
echo
echo "$(( ${#rows[@]} - wrong )) passed, $wrong failed"
[ "$wrong" = 0 ]
