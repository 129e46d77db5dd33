#!/usr/bin/env bash
# The shipped alert rules: valid, and each alert firing on its own story
# (packaging/prometheus/veltar2000.rules.test.yml). 77 without promtool.
set -euo pipefail
command -v promtool >/dev/null || { echo "promtool is missing: skipped"; exit 77; }
cd "$1/packaging/prometheus"
promtool check rules veltar2000.rules.yml
promtool test rules veltar2000.rules.test.yml
