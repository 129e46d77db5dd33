#!/usr/bin/env bash
# The whole check, as CI runs it. It takes about 45 to 55 minutes on two
# cores, most of it in three full builds and the CTest suite:
#
#   1. deps        installs the missing Debian packages (all of them, the test
#                  toolchain included)                              seconds
#   2. layers      scripts/check_layers.sh: no include runs up the
#                  bridge's stack                                   seconds
#   3. release     the optimised build under -Werror, compiled only
#                  (build/release)                                  ~3-6 min
#   4. test build  AddressSanitizer and UndefinedBehaviorSanitizer,
#                  -Werror (build/test)                             ~4-8 min
#   5. suite       the whole CTest suite in the test build, two at a
#                  time; `-R NAME` and other ctest options pass on  ~30-40 min
#   6. fuzz        clang's build (build/fuzz) and a short run of every
#                  fuzz harness, VELTAR_FUZZ_SECONDS each (default
#                  5; 0 only builds them)                           ~2-4 min
#
# Fails when any of them fails. A first build without the compiler cache
# takes longer; the phases after a failing build still do not start.
#
#   scripts/test.sh [ctest options]          all six phases
#   scripts/test.sh --quick -R NAME [...]    one test while working on it:
#                  only the test build (phase 4) and the tests named by the
#                  ctest options; no packages, no layers, no release build,
#                  no fuzz. Needs the packages installed once (scripts/deps.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
  if [ $# -eq 0 ]; then
    echo "usage: scripts/test.sh --quick -R NAME [other ctest options]" >&2
    exit 2
  fi
fi
started=$(date +%s)
phase() { echo "== test.sh: $1 ($(( $(date +%s) - started )) s so far)"; }

if [ "$quick" -eq 0 ]; then
  phase "1/6 deps: installing the missing packages"
  "$root/scripts/deps.sh"
  # The layering first: it takes seconds, and an include that runs up the
  # stack is best heard of before the builds.
  phase "2/6 layers: checking the bridge's includes"
  "$root/scripts/check_layers.sh"
  # The optimised build must be free of warnings too: g++ finds other things
  # once it inlines. It is only compiled here; the tests run in the sanitized build.
  phase "3/6 release: the optimised build, compiled only (build/release)"
  release="$root/build/release"
  cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTAR_WERROR=ON
  cmake --build "$release"
fi

phase "4/6 test build: sanitizers and -Werror (build/test)"
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVELTAR_SANITIZE=ON -DVELTAR_WERROR=ON -DVELTAR_BENCH=OFF
cmake --build "$build"
# Any sanitizer report ends the process with an error, so a finding fails its test.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
phase "5/6 suite: CTest in build/test${*:+ ($*)}"
suite=0
(cd "$build" && ctest --output-on-failure --timeout 300 -j2 "$@") || suite=$?
if [ "$quick" -eq 1 ]; then
  phase "done (quick: no release build, no fuzz)"
  exit "$suite"
fi
# The parsers of outside input under libFuzzer (clang's own build, build/fuzz):
# a few seconds each catch a parser that crashes again on its old findings or
# near them; the long campaign is scripts/fuzz_campaign.sh.
phase "6/6 fuzz: the harnesses, ${VELTAR_FUZZ_SECONDS:-5} s each"
fuzz=0
"$root/scripts/fuzz.sh" "${VELTAR_FUZZ_SECONDS:-5}" || fuzz=$?
phase "done"
if [ "$suite" -ne 0 ] || [ "$fuzz" -ne 0 ]; then
  echo "test.sh: CTest suite status $suite, fuzz harnesses status $fuzz"
  exit 1
fi
