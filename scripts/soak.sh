#!/usr/bin/env bash
# The soak of the real programs: builds fpsim, libkordal.so and veltar2000 in
# build/run (a normal build, as the demo does), then
#  1. SALES sales (default 1000) back to back through veltar2000 in unattended
#     runs against one fpsim, with seeded random faults on FAULT_PERCENT per
#     cent of the commands (default 2): lost replies, no reply, power failures
#     (receipt kept or lost), SIGKILL of veltar2000; every sale checked in
#     fpsim's record (tests/reliability/kill/soak_run.sh);
#  2. veltar2000 attended with its windows offscreen and polling on, fed
#     SALES sales or for SOAK_TRAY_MINUTES minutes (default 20), its VmRSS
#     after a warm-up and at the end (tests/reliability/kill/tray_soak.sh).
#
#   scripts/soak.sh [SALES] [SEED] [FAULT_PERCENT]
# Environment: SOAK_SECONDS=N stops part 1 after N seconds (figures of the
# sales done); SOAK_PACE=1 paces fpsim at 9600 baud in part 1;
# SOAK_TRAY_MINUTES=0 skips part 2.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sales=${1:-1000}
seed=${2:-1}
percent=${3:-2}
"$root/scripts/build_run.sh"
build="$root/build/run"
kill_dir="$root/tests/reliability/kill"
options=()
[ -n "${SOAK_SECONDS:-}" ] && options+=(--seconds "$SOAK_SECONDS")
[ "${SOAK_PACE:-0}" = 1 ] && options+=(--pace)
status=0
echo "== 1. $sales sales, seed $seed, faults on $percent % of the commands, unattended runs"
"$kill_dir/soak_run.sh" "$build/bin" "$sales" "$seed" "$percent" "${options[@]}" || status=1
minutes=${SOAK_TRAY_MINUTES:-20}
if [ "$minutes" != 0 ]; then
  echo "== 2. the attended program, $sales sales or $minutes minutes"
  SOAK_SEED=$seed "$kill_dir/tray_soak.sh" "$build/bin" "$sales" "$minutes" || status=1
fi
exit "$status"
