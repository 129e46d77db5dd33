#!/usr/bin/env bash
# Fails when a file of the bridge includes a header of a layer above its own.
# The bridge is built in layers, bottom to top:
#
#   core < command < exchange < service < shell < ui
#
# and every include points down this list or stays in its own folder, so that
# a layer can be read, built and tested with only the ones beneath it. Each
# offending include is named as file:line. A folder of bridge/ that is not in
# the list fails too: a new folder must first be given its place in the stack.
#
# Usage: scripts/check_layers.sh [bridge directory]   (default: bridge/ of this tree)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bridge=$(cd "${1:-$root/bridge}" && pwd)
layers=(core command exchange service shell ui)

declare -A rank
for i in "${!layers[@]}"; do
  rank[${layers[$i]}]=$i
done

# The layer of a path below bridge/ (its first folder) in $layer, or nothing.
layer_of() {
  layer=
  local relative=${1#"$bridge"/}
  [ "$relative" != "$1" ] || return 0
  case $relative in
    */*) layer=${relative%%/*} ;;
  esac
}

# The layer a header named in an include belongs to, in $layer, or nothing
# when it is not one of the bridge's (the standard library, Qt, the library's
# kordal.h, the forms generated at build time).
target_layer() {
  local file=$1 name=$2 first=${2%%/*}
  layer=
  if [ "$first" != "$name" ] && [ -n "${rank[$first]+set}" ]; then
    layer=$first
    return
  fi
  # Beside the including file, as the compiler looks first for a quoted name.
  local beside=${file%/*}/$name
  if [ -e "$beside" ]; then
    case $name in
      *..*) beside=$(realpath -m "$beside") ;;
    esac
    layer_of "$beside"
    return
  fi
  # A bare name found through a layer's public include folder.
  local candidate
  for candidate in "${layers[@]}"; do
    if [ -e "$bridge/$candidate/$name" ]; then
      layer=$candidate
      return
    fi
  done
}

status=0
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"]'
while IFS= read -r -d '' file; do
  layer_of "$file"
  from=$layer
  relative=${file#"$root"/}
  if [ -z "$from" ]; then
    continue  # bridge/CMakeLists.txt and the like: no layer of their own
  fi
  if [ -z "${rank[$from]+set}" ]; then
    echo "$relative: bridge/$from/ is not a layer of the stack (${layers[*]})"
    status=1
    continue
  fi
  number=0
  while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    [[ $line =~ $pattern ]] || continue
    name=${BASH_REMATCH[1]}
    target_layer "$file" "$name"
    to=$layer
    [ -n "$to" ] || continue
    if [ "${rank[$to]}" -gt "${rank[$from]}" ]; then
      echo "$relative:$number: $from includes \"$name\" of $to, a layer above it"
      status=1
    fi
  done < "$file"
done < <(find "$bridge" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$status" -ne 0 ]; then
  echo "check_layers: an include runs up the stack (${layers[*]}); move the code down or the include away" >&2
else
  stack="${layers[*]}"
  echo "check_layers: every include of ${bridge#"$root"/}/ keeps to its layer (${stack// / < })"
fi
exit "$status"
