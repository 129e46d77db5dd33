#!/usr/bin/env bash
# The guides' checker against a guide with one fault of each kind: each must
# be named with its line (a link to a heading that is there is no fault), and a shown answer must be compared by its text
# (numbers only by kind).
#
# Usage: guide_blocks_test.sh SOURCE_DIR BIN_DIR VERSION
set -uo pipefail
source_dir=$(cd "$1" && pwd)
bin=$2
version=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v python3 >/dev/null || { echo "SKIP: python3 is missing"; exit 77; }
fail() { echo "FAILED: $*" >&2; cat "$work/out" >&2; exit 1; }

python3 "$here/guide_blocks.py" emit "$work/blocks.sh" "$source_dir" "$bin" "$version" \
  "$here/fixtures/faulty_guide.md" >"$work/out" && fail "a faulty guide passed"
# line | what the checker must say about it
while IFS='|' read -r line says; do
  grep -q "faulty_guide.md:$line: .*$says" "$work/out" || fail "line $line: nothing says '$says'"
done <<'TABLE'
4|version 0.0.1, the build is
5|'nosuchprogram' is neither built, packaged nor a system program
8|tag it sh, shop, long or text
13|'scripts/nosuchscript.sh' is not an executable
14|scripts/demo.sh knows no option --nosuchoption
15|not valid shell
28|README.md#no-such-heading leads to no heading
28|no-such-guide.md leads to no file
29|#nothing-here leads to no heading
TABLE
[ "$(grep -c FAILED "$work/out")" -eq 9 ] || fail "more faults named than the guide has"
grep -q "nosuchprogram\|tag it" "$work/blocks.sh" && fail "a block not tagged sh is in the run script"
grep -q "printf '{\"status\"" "$work/blocks.sh" || fail "the sh block is not in the run script"

printf '{"status":"done","receipt":3,"replayed":true}' >"$work/answer"
# shown answer | 0 when it matches
while IFS='|' read -r shown want; do
  python3 "$here/guide_blocks.py" compare "$work/answer" "$shown" >"$work/out"
  [ "$?" -eq "$want" ] || fail "compare '$shown': status is not $want"
done <<'TABLE'
{"status":"done","receipt":17}|0
{"status":"refused","receipt":17}|1
{"status":"done","receipt":"17"}|1
{"status":"done","missing":1}|1
{"status":"done","replayed":true}|0
TABLE
echo "guide_blocks: every fault of the faulty guide named; answers compared"
