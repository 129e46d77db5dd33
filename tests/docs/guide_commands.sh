#!/usr/bin/env bash
# Every command the README and the guides show, checked: the `sh` blocks run
# line by line against a live bridge on fpsim with veltar2000-http in front
# of it, each line's exit status and the answer the guide shows compared;
# the `shop` and `long` blocks checked for syntax and for the programs and
# scripts they name (guide_blocks.py). Everything on 127.0.0.1, in a
# temporary directory, bounded in time.
#
# Usage: guide_commands.sh BIN_DIR SOURCE_DIR VERSION
set -uo pipefail
bin=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
version=$3
work=$(mktemp -d)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../client/lib.sh
. "$source_dir/tests/client/lib.sh"
trap 'stop_started; rm -rf "$work"' EXIT

command -v python3 >/dev/null || { echo "python3 is missing" >&2; exit 77; }

# The README and every guide; the three pages about the code's inside show
# no commands to run.
docs=("$source_dir/README.md")
for doc in "$source_dir"/docs/*.md; do
  case "$(basename "$doc")" in ARCHITECTURE.md | DECISIONS.md | RELIABILITY.md) ;; *) docs+=("$doc") ;; esac
done

static=0
python3 "$here/guide_blocks.py" emit "$work/blocks.sh" "$source_dir" "$bin" "$version" "${docs[@]}" || static=1

put_bridge
start_fpsim
start_bridge
start_http

# The tree the commands see: the examples of the source, the build under
# the name the guides use, and the clients on PATH as the package puts them,
# with veltar.dir beside them naming this bridge directory.
guide_tree=$work/tree
mkdir -p "$guide_tree/build/run" "$work/path"
ln -s "$source_dir/examples" "$guide_tree/examples"
ln -s "$bin" "$guide_tree/build/run/bin"
cp "$bin/veltar2000-request" "$bin/veltar2000-http" "$work/path/"
echo "$work/bridge" >"$work/path/veltar.dir"
export PATH="$work/path:$PATH"
guide_out=$work/out
guide_failures=$work/failures
: >"$guide_failures"
guide_port=$port

guide_records=$work/records

# curl as the guides write it, to this test's service; an HTTP status of 400
# or more ends it with status 22, so a refused call is a failed line. Each
# call is recorded (method, path, status, media type, body) for the check
# against docs/openapi.yaml.
curl() {
  local copy status meta
  copy="$guide_records.$(cat "$guide_records" 2>/dev/null | wc -l).body"
  command curl --fail-with-body --max-time 60 \
    -w '%{stderr}\nguide-call\t%{method}\t%{url_effective}\t%{http_code}\t%{content_type}\n' \
    "${@//127.0.0.1:8420/127.0.0.1:$guide_port}" 2>"$copy.err" | tee "$copy"
  status=${PIPESTATUS[0]}
  meta=$(grep -a '^guide-call' "$copy.err" | tail -n 1)
  grep -av '^guide-call' "$copy.err" | grep -av '^$' >&2
  if [ -n "$meta" ]; then
    IFS=$'\t' read -r _ method url code type <<<"$meta"
    printf '%s\t%s\t%s\t%s\t%s\n' "$method" "/${url#http://127.0.0.1:"$guide_port"/}" "$code" "$type" "$copy" \
      >>"$guide_records"
  fi
  return "$status"
}

guide_block_begin() { echo "== $1"; }

# STATUS WHERE COMMAND EXPECTED-FAILURE-CAUSE SHOWN-ANSWER
guide_check() {
  local status=$1 where=$2 command=$3 cause=$4 shown=$5
  echo "\$ $command"
  cat "$guide_out"
  [ -s "$guide_out" ] && [ -n "$(tail -c 1 "$guide_out")" ] && echo
  if [ -n "$cause" ]; then
    if [ "$status" -ne 0 ]; then
      echo "EXPECTED TO FAIL ($where, status $status): $cause"
    else
      echo "FAILED: $where now passes: drop its mark in tests/docs/guide_blocks.py ($cause)" | tee -a "$guide_failures"
    fi
    return
  fi
  if [ "$status" -ne 0 ]; then
    echo "FAILED: $where: status $status: $command" | tee -a "$guide_failures"
    return
  fi
  if [ -n "$shown" ]; then
    local why
    why=$(python3 "$here/guide_blocks.py" compare "$guide_out" "$shown") ||
      echo "FAILED: $where: the answer is not the one shown: $why" | tee -a "$guide_failures"
  fi
}

# The blocks run in a shell of their own, so that one cannot end this one,
# under a deadline.
export guide_tree guide_out guide_failures guide_port guide_records here
export -f curl guide_check guide_block_begin
timeout 120 bash -c '. "$1"' guide_blocks "$work/blocks.sh" </dev/null ||
  echo "FAILED: the blocks did not end within 120 s (status $?)" >>"$guide_failures"

# The answers the guides' curl lines received, against the service's description.
if [ -s "$guide_records" ]; then
  python3 "$here/openapi_check.py" "$source_dir/docs/openapi.yaml" "$guide_records"
  case $? in
    0 | 77) ;;
    *) echo "FAILED: an answer to a guide's curl line is not the one docs/openapi.yaml describes" >>"$guide_failures" ;;
  esac
fi

if [ -s "$guide_failures" ] || [ "$static" -ne 0 ]; then
  echo "--- failed:" >&2
  cat "$guide_failures" >&2
  fail "a command of the guides does not work as written"
fi
echo "guide_commands: every sh block ran as written; every shop and long block checked"
