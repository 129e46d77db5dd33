#!/usr/bin/env bash
# The technician's page in a real browser: headless Chromium loads it from
# veltar2000-http (the real bridge polling against fpsim behind it), shows
# the status, and its button prints the test receipt on fpsim. Skipped (77)
# where Chromium is missing or cannot start.
#
# Usage: page_browser.sh BIN_DIR [SCREENSHOT.png]
set -uo pipefail
bin=$(cd "$1" && pwd)
shot=${2:-}
work=$(mktemp -d)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
trap 'stop_started; rm -rf "$work"' EXIT

browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "page_browser: no chromium; skipped"; exit 77; }
chrome() {
  # As root Chromium runs only without its sandbox; the page is our own.
  timeout 90 "$browser" --headless=new --no-sandbox --disable-gpu --no-first-run --disable-extensions \
    --user-data-dir="$work/profile" --lang=ro "$@" 2>>"$work/chromium.log"
}
chrome --dump-dom about:blank >/dev/null || { echo "page_browser: chromium cannot start; skipped"; exit 77; }

put_bridge
# The status the bridge publishes (lower-case key=value lines, CR LF, code
# page 1250), as a trading bridge writes it.
printf 'trading=on\r\nprinter=answers\r\npaper=ok\r\nfiscal_memory=ok\r\nversion=1.2\r\nupdated=2026-12-13 10:00:00\r\n' \
  >"$work/bridge/STARE.TXT"
start_fpsim
start_bridge
start_http

# The button pressed once (#tipareste-test) and the page read when the
# answer has come: the browser's virtual clock waits for the fetches.
chrome --virtual-time-budget=60000 --dump-dom "$base/#tipareste-test" >"$work/dom.html" ||
  fail "chromium did not load the page"
grep -q "Vânzarea este pornită" "$work/dom.html" || fail "the page does not show trading on"
grep -q "Bonul de test a fost tipărit." "$work/dom.html" || { cat "$work/dom.html" >&2; fail "the page did not tell of the test receipt"; }
grep -q "BON DE TEST" "$work/roll.txt" || fail "the test receipt is not on fpsim's roll"
[ "$(grep -c "BON DE TEST" "$work/roll.txt")" -eq 1 ] || fail "the test receipt was printed more than once"

if [ -n "$shot" ]; then
  chrome --virtual-time-budget=60000 --window-size=900,640 --hide-scrollbars --screenshot="$shot" \
    "$base/#tipareste-test" >/dev/null || fail "no screenshot"
fi
echo "page_browser: the page showed the status and printed the test receipt on fpsim"
