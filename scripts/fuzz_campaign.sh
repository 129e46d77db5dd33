#!/usr/bin/env bash
# The long fuzzing campaign: each harness in turn (one process at a time,
# under nice -n 10) for a number of executions, keeping the grown corpus in
# build/fuzz/campaign/<harness>/, then a table of the figures.
#   scripts/fuzz_campaign.sh [runs, default 10000000] [harness...]
# FUZZ_CAMPAIGN_SECONDS=<n> also caps each harness's time (0: no cap); the
# table then shows the executions actually reached.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10000000}
shift || true
cap=${FUZZ_CAMPAIGN_SECONDS:-0}
build="$root/build/fuzz"

# Builds (configuring if needed) without running anything.
"$root/scripts/fuzz.sh" 0 >/dev/null

harnesses=("$@")
if [[ ${#harnesses[@]} -eq 0 ]]; then
  harnesses=(fuzz_sales_file fuzz_vat_file fuzz_aux_requests fuzz_settings
             fuzz_printer_replies fuzz_link_reply fuzz_sim_request)
fi

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

campaign="$build/campaign"
table="$campaign/table.txt"
mkdir -p "$campaign"
rows=()
status=0
for h in "${harnesses[@]}"; do
  corpus="$campaign/$h"
  artifacts="$campaign/artifacts/$h"
  mkdir -p "$corpus" "$artifacts"
  log="$campaign/$h.log"
  echo "== $h: $runs runs (time cap: ${cap}s, 0 = none)" >&2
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
    status=1
    grep -E 'ERROR|==fuzz==|runtime error|SUMMARY|Test unit written' "$log" | head -6 >&2 || true
  fi
  rows+=("$(printf '%-22s %12s %8s %8s %7s %7s %8s %9s' "$h" "$executions" "${elapsed}s" \
            "$rate" "$cov" "$ft" "$size" "$findings")")
done

{
  printf '%-22s %12s %8s %8s %7s %7s %8s %9s\n' harness executions time exec/s cov ft corpus findings
  printf '%s\n' "${rows[@]}"
} | tee "$table"
exit $status
