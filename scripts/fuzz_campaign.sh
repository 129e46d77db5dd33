#!/usr/bin/env bash
# The long fuzzing campaign: each harness for a number of executions (one
# process per harness, under nice -n 10), keeping the grown corpus in
# build/fuzz/campaign/<harness>/, then a table of the figures.
#   scripts/fuzz_campaign.sh [runs, default 10000000] [harness...]
# The harnesses come from their own build, build/fuzz-campaign: the same
# sources, ASan + UBSan and -Werror as the short run's build/fuzz, compiled
# with -O2 instead of -O1 for more executions a second.
# FUZZ_CAMPAIGN_SECONDS=<n> also caps each harness's time (0: no cap); the
# table then shows the executions actually reached.
# FUZZ_CAMPAIGN_PARALLEL=<n> (default 1) runs up to n harnesses at once, in
# the order given. On two cores, 2 with the slowest harness named first lets
# it run beside all the others in turn.
# Each harness's figures are also appended to build/fuzz/campaign/sessions.txt,
# so that a harness run in several sessions can be added up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10000000}
shift || true
cap=${FUZZ_CAMPAIGN_SECONDS:-0}
parallel=${FUZZ_CAMPAIGN_PARALLEL:-1}
build="$root/build/fuzz-campaign"
opt=-O2

# Builds (configuring if needed) without running anything.
VELTAR_FUZZ_BUILD="$build" VELTAR_FUZZ_OPT="$opt" "$root/scripts/fuzz.sh" 0 >/dev/null

harnesses=("$@")
if [[ ${#harnesses[@]} -eq 0 ]]; then
  harnesses=(fuzz_sales_file fuzz_vat_file fuzz_aux_requests fuzz_settings
             fuzz_printer_replies fuzz_link_reply fuzz_sim_request fuzz_client_requests)
fi

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

campaign="$root/build/fuzz/campaign"
table="$campaign/table.txt"
rows="$campaign/rows"
mkdir -p "$campaign" "$rows"
format='%-22s %12s %8s %8s %7s %7s %8s %9s'

# One harness: its row goes to $rows/<harness>, its exit status to $rows/<harness>.rc.
run_harness() {
  local h=$1
  local corpus="$campaign/$h"
  local artifacts="$campaign/artifacts/$h"
  local log="$campaign/$h.log"
  mkdir -p "$corpus" "$artifacts"
  echo "== $h: $runs runs (time cap: ${cap}s, 0 = none)" >&2
  local start rc elapsed executions rate cov ft size findings
  start=$(date +%s)
  # New inputs go into the first directory; the seeds are read from the second.
  set +e
  nice -n 10 "$build/bin/$h" -runs="$runs" -max_total_time="$cap" -timeout=1 \
    -rss_limit_mb=2048 -print_final_stats=1 -print_pcs=0 -artifact_prefix="$artifacts/" \
    "$corpus" "$root/fuzz/corpus/$h" >"$log" 2>&1
  rc=$?
  set -e
  elapsed=$(( $(date +%s) - start ))
  executions=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || true)
  if [[ -z "$executions" ]]; then
    # A finding ends the run before the final statistics: the last status line counts.
    executions=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)
  fi
  executions=${executions:-0}
  rate=$(( elapsed > 0 ? executions / elapsed : executions ))
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || echo 0)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+' || echo 0)
  size=$(find "$corpus" -type f | wc -l)
  findings=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
               -o -name 'slow-unit-*' -o -name 'oom-*' \) | wc -l)
  if [[ $rc -ne 0 ]]; then
    grep -E 'ERROR|==fuzz==|runtime error|SUMMARY|Test unit written' "$log" | head -6 >&2 || true
  fi
  # shellcheck disable=SC2059
  printf "$format\n" "$h" "$executions" "${elapsed}s" "$rate" "$cov" "$ft" "$size" "$findings" \
    >"$rows/$h"
  echo "$rc" >"$rows/$h.rc"
  printf '%s %s rc=%s %s\n' "$(date '+%F %T')" "$(cat "$rows/$h")" "$rc" "$opt" \
    >>"$campaign/sessions.txt"
}

started=0
for h in "${harnesses[@]}"; do
  rm -f "$rows/$h" "$rows/$h.rc"
  if (( started >= parallel )); then
    wait -n || true
  fi
  run_harness "$h" &
  started=$(( started + 1 ))
done
wait

{
  # shellcheck disable=SC2059
  printf "$format\n" harness executions time exec/s cov ft corpus findings
  for h in "${harnesses[@]}"; do cat "$rows/$h"; done
} | tee "$table"
status=0
for h in "${harnesses[@]}"; do
  [[ "$(cat "$rows/$h.rc")" == 0 ]] || status=1
done
exit $status
