#!/usr/bin/env bash
# Checks that the bridge's includes keep to its layers, builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole CTest suite,
# then a short run of every fuzz harness (VELTAR_FUZZ_SECONDS each, default 5;
# 0 only builds them). Fails when any of them fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
# The layering first: it takes seconds, and an include that runs up the
# stack is best heard of before the builds.
"$root/scripts/check_layers.sh"
# The optimised build must be free of warnings too: g++ finds other things
# once it inlines. It is only compiled here; the tests run in the sanitized build.
release="$root/build/release"
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTAR_WERROR=ON
cmake --build "$release"

build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVELTAR_SANITIZE=ON -DVELTAR_WERROR=ON -DVELTAR_BENCH=OFF
cmake --build "$build"
# Any sanitizer report ends the process with an error, so a finding fails its test.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
suite=0
(cd "$build" && ctest --output-on-failure --timeout 300 -j2 "$@") || suite=$?
# The parsers of outside input under libFuzzer (clang's own build, build/fuzz):
# a few seconds each catch a parser that crashes again on its old findings or
# near them; the long campaign is scripts/fuzz_campaign.sh.
fuzz=0
"$root/scripts/fuzz.sh" "${VELTAR_FUZZ_SECONDS:-5}" || fuzz=$?
if [ "$suite" -ne 0 ] || [ "$fuzz" -ne 0 ]; then
  echo "test.sh: CTest suite status $suite, fuzz harnesses status $fuzz"
  exit 1
fi
