#!/usr/bin/env bash
# What a Linux integrator expects of every program: --version and --help
# print to standard output, nothing to standard error, and exit 0, whatever
# else the command line holds; the manual pages made from them name the
# program and its options; bash completes veltar2000-request's options,
# requests and their arguments.
#
# Usage: conventions_test.sh BIN_DIR BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
bin=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# Each program: --version, --help, and --version after another option; a
# settings file that cannot be read must not stop them.
for program in veltar2000 veltar2000-request veltar2000-http veltar2000-service fpsim; do
  for args in "--version" "--help" "--dir $work --version"; do
    [ "$program" = veltar2000 ] && [ "$args" != --version ] && [ "$args" != --help ] && continue
    [ "$program" = fpsim ] && [[ $args == --dir* ]] && args="--link $work/x --version"
    status=0
    # shellcheck disable=SC2086
    env -u DISPLAY -u WAYLAND_DISPLAY "$bin/$program" $args >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 0 ] || fail "$program $args exited $status"
    [ -s "$work/err" ] && fail "$program $args wrote to standard error: $(head -n 3 "$work/err")"
    case $args in
      *--version) [ "$(cat "$work/out")" = "$program $version" ] || fail "$program $args printed '$(cat "$work/out")', not '$program $version'" ;;
      --help) grep -q -- '--version' "$work/out" || fail "$program --help does not name --version" ;;
    esac
  done
done

# The manual pages, when help2man made them in this build.
man=$build/packaging/man
if [ -d "$man" ]; then
  for program in veltar2000 veltar2000-request veltar2000-http veltar2000-service; do
    page=$man/$program.1.gz
    [ -s "$page" ] || { fail "no manual page $page"; continue; }
    zcat "$page" >"$work/page"
    grep -q "^\.TH ${program^^} \"1\"" "$work/page" || fail "$program.1 has no title line"
    grep -q "^$program \\\\- " "$work/page" || fail "$program.1 has no NAME line"
    grep -q '\\-\\-version' "$work/page" || fail "$program.1 does not list --version"
  done
  zcat "$man/veltar2000-request.1.gz" | grep -q '^function CODE \[TEXT\]$' ||
    fail "veltar2000-request.1 does not list the function request as an item"
else
  echo "conventions: no manual pages in this build (help2man missing); not checked"
fi

# Bash completion: the words typed, the cursor at the last; the answers expected.
# shellcheck source=../../packaging/veltar2000-request.bash-completion
. "$source_dir/packaging/veltar2000-request.bash-completion"
mkdir -p "$work/files/sub"
touch "$work/files/sale.json"
cd "$work/files" || exit 1
cases=(
  "veltar2000-request |sale x-report z-report cash display drawer function nonfiscal periodic-report status"
  "veltar2000-request s|sale status"
  "veltar2000-request --b|--buyer-tax-code"
  "veltar2000-request --j|--json"
  "veltar2000-request --encoding |utf-8 cp1250 guess"
  "veltar2000-request --dir |sub"
  "veltar2000-request --dir sale |sale x-report z-report cash display drawer function nonfiscal periodic-report status"
  "veltar2000-request --printer till2 --buyer-tax-code RO18547290 s|sale status"
  "veltar2000-request --json sale sa|sale.json"
  "veltar2000-request function |2 14 16 32 36 37"
  "veltar2000-request function 16 |"
  "veltar2000-request status |"
  "veltar2000-request --timeout |"
)
for c in "${cases[@]}"; do
  line=${c%%|*}
  expected=${c#*|}
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _veltar2000_request
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  want=$(printf '%s\n' $expected | sort | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$want" ] || fail "completing '$line': got '$got', expected '$want'"
done

[ "$failures" -eq 0 ] || exit 1
echo "conventions: --version and --help, the manual pages and the completion as expected"
