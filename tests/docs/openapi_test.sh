#!/usr/bin/env bash
# docs/openapi.yaml against the service as it answers: the HTTP end-to-end
# suite runs with its calls recorded, and every answer it received (status,
# media type, body) must be one the document describes.
#
# Usage: openapi_test.sh BIN_DIR SOURCE_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 -c 'import yaml, jsonschema' 2>/dev/null ||
  { echo "SKIP: python3 with yaml and jsonschema is missing (python3-yaml, python3-jsonschema)"; exit 77; }

VELTAR_HTTP_RECORD=$work/records "$source_dir/tests/client/http_e2e.sh" "$bin" >"$work/e2e.out" 2>&1 ||
  { cat "$work/e2e.out" >&2; echo "FAILED: the HTTP end-to-end suite failed" >&2; exit 1; }
python3 "$here/openapi_check.py" "$source_dir/docs/openapi.yaml" "$work/records"
