#!/usr/bin/env bash
# The program as a till keeps it running: veltar2000 attended (TipInterfata=0)
# with its windows on Qt's offscreen platform and polling on, fed one sale
# after another (each waits for the program to answer BON.TXT) until SALES
# sales are done or MINUTES have passed. Its resident memory (VmRSS) is read
# after a warm-up of 20 sales and at the end: it must not grow by 1 MB or
# more. Every sale must be in fpsim's record exactly once.
#
# Usage: tray_soak.sh BIN_DIR [SALES=1000] [MINUTES=20] [--keep DIR]
set -uo pipefail
bin=$(cd "$1" && pwd)
shift
sales=${1:-1000}
minutes=${2:-20}
keep=
[ "${3:-}" = --keep ] && keep=${4:?}
if [ -n "$keep" ]; then rm -rf "$keep"; mkdir -p "$keep"; d=$(cd "$keep" && pwd); else d=$(mktemp -d); fi
b=$d/bridge
fpsim_pid= program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill -TERM "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  if [ -n "$fpsim_pid" ]; then kill -TERM "$fpsim_pid" 2>/dev/null; wait "$fpsim_pid" 2>/dev/null; fi
  [ -z "$keep" ] && rm -rf "$d"
}
trap cleanup EXIT
readonly kWarmUp=20
readonly kSaleSeconds=60  # a sale waits at most this for its answer (a tick is 2 s)
readonly kGrowthLimitKb=1024

mkdir -p "$b"
cp "$bin/veltar2000" "$bin/libkordal.so" "$b/"
printf '[Mag]\r\nComPort=1\r\nMultiplu=1\r\nTipInterfata=0\r\nTipMesaj=0\r\nTitlu=VELTAR\r\nNRPOS=1\r\n' >"$b/Conf.ini"
printf '21.00\t11.00\t0.00\t0.00\t\r\n' >"$b/TVA.TXT"
"$bin/fpsim" --link "$d/COM1" --state "$d/state" --receipts "$d/receipts" 2>>"$d/fpsim.log" &
fpsim_pid=$!
for _ in $(seq 100); do [ -L "$d/COM1" ] && break; sleep 0.05; done

(cd "$d" && exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen LC_NUMERIC=C.UTF-8 \
   KORDAL_COM1="$d/COM1" "$b/veltar2000" >>"$d/program.out" 2>&1) &
program_pid=$!
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$program_pid/status" 2>/dev/null; }

RANDOM=${SOAK_SEED:-1}
started=$(date +%s)
rss_start= rss_max=0 failed= s=0
while [ "$s" -lt "$sales" ] && [ $(( $(date +%s) - started )) -lt $((minutes * 60)) ]; do
  s=$((s + 1))
  id=$(printf 'T%05d' "$s")
  q=$((RANDOM % 9 + 1)) p=$((RANDOM % 90 + 10))
  printf '%sL1\t%d\t%d\tA\t\r\n%sL2\t1\t%d\tB\t-5\t\r\n%%\t,\t3\tA\t\r\n$\tN\t%d\t\r\n' \
    "$id" "$q" "$p" "$id" $((RANDOM % 20 + 1)) $((q * p / 3 + 1)) >"$b/VANZARI.TXT.new"
  rm -f "$b/BON.TXT"
  mv "$b/VANZARI.TXT.new" "$b/VANZARI.TXT"
  deadline=$(( $(date +%s) + kSaleSeconds ))
  while { [ -e "$b/VANZARI.TXT" ] || [ ! -e "$b/BON.TXT" ]; } && [ "$(date +%s)" -lt "$deadline" ]; do
    kill -0 "$program_pid" 2>/dev/null || { failed="the program ended at sale $s"; break; }
    sleep 0.1
  done
  [ -n "$failed" ] && break
  [ -e "$b/VANZARI.TXT" ] && { failed="sale $s not answered within $kSaleSeconds s"; break; }
  r=$(rss)
  [ "${r:-0}" -gt "$rss_max" ] && rss_max=$r
  [ "$s" -eq "$kWarmUp" ] && rss_start=$r
done
rss_end=$(rss)
elapsed=$(( $(date +%s) - started ))
kill -TERM "$program_pid" 2>/dev/null; wait "$program_pid" 2>/dev/null; program_pid=
kill -TERM "$fpsim_pid"; wait "$fpsim_pid" 2>/dev/null; fpsim_pid=

receipts=$(grep -c '^RECEIPT' "$d/receipts" 2>/dev/null)
doubles=$(grep -E '^LINE' "$d/receipts" | cut -f2 | sort | uniq -d | wc -l)
echo "tray soak: $s sales in $elapsed s ($(awk -v e="$elapsed" -v s="$s" 'BEGIN{printf "%.2f", e/(s?s:1)}') s a sale), receipts $receipts, doubled $doubles"
echo "VmRSS after $kWarmUp sales ${rss_start:-?} kB, at the end ${rss_end:-?} kB, growth $(( ${rss_end:-0} - ${rss_start:-0} )) kB, highest $rss_max kB"
echo "Veltar.log $(stat -c %s "$b/Veltar.log" 2>/dev/null || echo 0) bytes"
status=0
[ -n "$failed" ] && { echo "tray soak: FAILED: $failed" >&2; status=1; }
[ "${receipts:-0}" -eq "$s" ] && [ "$doubles" -eq 0 ] || status=1
if [ -n "$rss_start" ] && [ -n "$rss_end" ]; then
  [ $((rss_end - rss_start)) -lt "$kGrowthLimitKb" ] || status=1
elif [ "$s" -ge "$kWarmUp" ]; then
  status=1
fi
[ "$status" -eq 0 ] && echo "tray soak: right" || echo "tray soak: WRONG"
exit "$status"
