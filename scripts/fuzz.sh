#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang-14, build/fuzz) and runs each one for
# a short time from a copy of its seed corpus. Fails on any crash, leak,
# sanitizer report, wrong result or input slower than 1 s, naming the
# reproducer.
#   scripts/fuzz.sh [seconds per harness, default 5] [harness...]
# 0 seconds only builds.
# VELTAR_FUZZ_BUILD=<dir> (default build/fuzz) and VELTAR_FUZZ_OPT=<level>
# (default -O1) choose another build of the same harnesses: the long campaign
# builds build/fuzz-campaign with -O2. A directory configured with another
# level is configured again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
shift || true
build=${VELTAR_FUZZ_BUILD:-$root/build/fuzz}
flags="-g ${VELTAR_FUZZ_OPT:--O1}"
# clang-14 and libFuzzer's runtime, when the script runs on its own.
"$root/scripts/deps.sh"

if [[ ! -f "$build/build.ninja" ]] ||
   ! grep -qxF "CMAKE_CXX_FLAGS_DEBUG:STRING=$flags" "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_C_FLAGS_DEBUG="$flags" -DCMAKE_CXX_FLAGS_DEBUG="$flags" \
    -DVELTAR_FUZZ=ON -DVELTAR_SANITIZE=ON -DVELTAR_WERROR=ON -DVELTAR_BENCH=OFF
fi
cmake --build "$build" --target fuzz
[[ "$seconds" == 0 ]] && exit 0

harnesses=("$@")
if [[ ${#harnesses[@]} -eq 0 ]]; then
  harnesses=(fuzz_sales_file fuzz_vat_file fuzz_aux_requests fuzz_settings
             fuzz_printer_replies fuzz_link_reply fuzz_sim_request fuzz_client_requests)
fi

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$build/artifacts"
failed=()
for h in "${harnesses[@]}"; do
  mkdir -p "$work/$h" "$artifacts/$h"
  cp "$root/fuzz/corpus/$h/"* "$work/$h/"
  log="$artifacts/$h/short-run.log"
  echo "== $h (${seconds}s)"
  if "$build/bin/$h" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$artifacts/$h/" "$work/$h" >"$log" 2>&1; then
    grep -E '^Done [0-9]+ runs' "$log" | tail -1 || true
  else
    failed+=("$h")
    grep -E 'ERROR|==fuzz==|runtime error|SUMMARY' "$log" | head -5 || true
    reproducer=$(grep -oE 'Test unit written to [^ ]+' "$log" | tail -1 | cut -d' ' -f5- || true)
    echo "FAILED: $h; reproducer: ${reproducer:-none}; log: $log"
  fi
done

if [[ ${#failed[@]} -ne 0 ]]; then
  echo "fuzz: ${#failed[@]} harness(es) failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: all ${#harnesses[@]} harnesses ran ${seconds}s each without findings"
