#!/usr/bin/env bash
# The technician's page in a real browser: headless Chromium loads it from
# veltar2000-http (the real bridge polling against fpsim behind it), shows
# the status, and its button prints the test receipt on fpsim. Skipped (77)
# where Chromium is missing or cannot start.
#
# Then the page on a bridge directory laid out by hand, one STARE.TXT after
# another, so that every key and every value the bridge writes is shown: each
# must read in Romanian (a table of the texts expected), no word of the file's
# own English may reach the technician, and the log's end, the requests
# waiting, the countdown to the 24-hour block and the Rap/ archive must be
# there. The archive's files are downloaded through the service as the page
# does, and names that leave Rap/ are refused. The screenshots, at a desktop
# and a phone width, are saved in SHOT_DIR (the README and docs/INTEGRATION.md show them).
#
# Usage: page_browser.sh BIN_DIR [SHOT_DIR]
set -uo pipefail
bin=$(cd "$1" && pwd)
shots=${2:-}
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

stop_started

# --- The page on a directory laid out by hand: no bridge, the files as the
# bridge leaves them. Times relative to now, so the countdown has a sense.
fixture=$work/fixture
mkdir -p "$fixture/Rap"
stamp() { date -d "$1" '+%Y-%m-%d %H:%M:%S'; }
# STARE.TXT from key=value arguments: CR LF, code page 1250.
stare() {
  local line
  for line in "$@"; do printf '%s\r\n' "$line"; done | iconv -f UTF-8 -t CP1250 >"$fixture/STARE.TXT.tmp"
  mv "$fixture/STARE.TXT.tmp" "$fixture/STARE.TXT"
}
printf '"%s: ","Imprimanta nu are hârtie. Puneţi o rolă nouă.",0\r\n' "$(date '+%d.%m.%Y %H:%M:%S')" |
  iconv -f UTF-8 -t CP1250 >"$fixture/Veltar.log"
printf '"%s: ","Raportul Z a fost tipărit.",0\r\n' "$(date '+%d.%m.%Y %H:%M:%S')" |
  iconv -f UTF-8 -t CP1250 >>"$fixture/Veltar.log"
printf '1#25#1400#700#0#0#0#2100#12.12.2026#21:30:00\r\n' >"$fixture/Rap/20261212213000.1"
printf '2#31#9100#800#0#0#0#9900#13.12.2026#21:40:00\r\n' >"$fixture/Rap/20261213214000.1"
printf 'not an archive\r\n' >"$fixture/Rap/note.txt"
printf 'secret\n' >"$work/secret"
ln -s "$work/secret" "$fixture/Rap/20261214100000.1"
ln -s "$work/secret" "$fixture/20261214100001.1"
# Two requests nobody takes: the page lists them as waiting.
printf 'x\r\n' >"$fixture/RAPX.TXT"
printf '10000\r\n' >"$fixture/SUME.TXT"
printf 'Imprimanta nu are hartie!\r\n' >"$fixture/ERR.TXT"

"$bin/veltar2000-http" --dir "$fixture" --port 0 --port-file "$work/fixture.port" 2>>"$work/http.log" &
pids_started+=("$!")
for _ in $(seq 200); do [ -s "$work/fixture.port" ] && break; sleep 0.02; done
[ -s "$work/fixture.port" ] || fail "veltar2000-http did not start on the fixture"
fbase="http://127.0.0.1:$(cat "$work/fixture.port")"

# The endpoints behind the log and the archive.
curl -s "$fbase/v1/archive/20261213214000.1" -o "$work/download" || fail "no download"
cmp -s "$work/download" "$fixture/Rap/20261213214000.1" || fail "the downloaded report differs from Rap/'s"
for name in 20261214100000.1 note.txt ..%2F20261214100001.1 ..%2F..%2Fsecret %2E%2E 20261299999999.1; do
  code=$(curl -s -o /dev/null -w '%{http_code}' "$fbase/v1/archive/$name")
  [ "$code" = 404 ] || fail "GET /v1/archive/$name answered $code, not 404"
done
archive=$(curl -s "$fbase/v1/archive")
[[ $archive == '{"files":[{"modified":'*'"name":"20261213214000.1"'*'"name":"20261212213000.1"'*'"more":false}' ]] ||
  fail "the archive's list is wrong: $archive"
[[ $archive != *20261214100000* ]] || fail "a link in Rap/ is listed"
curl -s "$fbase/v1/log?lines=1" | grep -q '"lines":\["\\"[0-9.: ]*: \\",\\"Raportul Z a fost tipărit.\\",0"\]' ||
  fail "the log's last line is not served in UTF-8: $(curl -s "$fbase/v1/log?lines=1")"
[ "$(curl -s -o /dev/null -w '%{http_code}' "$fbase/v1/log?lines=0")" = 400 ] || fail "lines=0 is not refused"

# Every value the bridge writes, over four files; each row: the STARE.TXT
# lines, then the Romanian texts the page must show for them (| between).
first=$(stamp '-19 hours')
block=$(stamp '+5 hours')
soon=$(stamp '+30 minutes')
past=$(stamp '-1 hour')
ro() { date -d "$1" '+%d.%m.%Y %H:%M:%S'; }
variants=(
"trading=off;trading_reason=Lipsa hartie. Puneti o rola noua.;version=1.2.1002;updated=$first;printer=answers;printer_no_answer_since=;paper=out;cover=closed;receipt_open=none;fiscal_memory=nearly_full;customer_display=ok;day_first_receipt=$first;day_block_at=$block;day_end_report=not_due;scheduled_day_end_report=23:30;request=VANZARI.TXT;request_stage=paying;warnings=fiscal_memory_nearly_full;errors=paper_out;last_error=Imprimanta nu are hartie!;last_error_at=$past"
"Vânzarea este oprită|Motiv: Lipsa hartie. Puneti o rola noua.|răspunde|lipsește|închis|niciunul|aproape plină|conectat|$(ro '-19 hours')|Vânzarea se blochează peste 4 h 59 min|nu este încă necesar|zilnic la 23:30|VANZARI.TXT|plata|Eroare: lipsește hârtia|Atenție: memoria fiscală este aproape plină|Imprimanta nu are hartie! (la $(ro '-1 hour'))|raport X (RAPX.TXT), numerar (SUME.TXT)|Raportul Z a fost tipărit.|Raportul Z din 13.12.2026 21:40:00, casa 1|Descarcă"
"trading=on;trading_reason=;printer=no_answer;printer_no_answer_since=$past;paper=jam;cover=open;receipt_open=fiscal;fiscal_memory=full;customer_display=missing;day_first_receipt=none;day_block_at=unknown;day_end_report=not_due;scheduled_day_end_report=off;request=;request_stage=;warnings=;errors=printer_no_answer,paper_jam,cover_open,fiscal_memory_full,customer_display_missing,date_time_lost,vat_rates_invalid;last_error=;last_error_at="
"Vânzarea este pornită|nu răspunde|$(ro '-1 hour')|blocată|deschis|un bon fiscal|plină|lipsește|încă niciunul în ziua aceasta|dezactivat|Eroare: imprimanta nu răspunde|Eroare: hârtia s-a blocat|Eroare: capacul imprimantei este deschis|Eroare: memoria fiscală este plină|Eroare: afișajul clientului lipsește|Eroare: data și ora imprimantei nu sunt stabilite|Eroare: cotele TVA ale imprimantei nu sunt valide|Imprimanta nu are hartie! (ERR.TXT, la"
"trading=on;printer=unknown;paper=near_end;cover=unknown;receipt_open=nonfiscal;fiscal_memory=ok;customer_display=unknown;day_first_receipt=$first;day_block_at=$soon;day_end_report=due_soon;request=RAPZ.TXT;request_stage=started;warnings=paper_near_end,day_end_report_due_soon;errors="
"necunoscut|pe terminate|un bon nefiscal|în regulă|trebuie dat curând|Vânzarea se blochează peste 29 min|începută|Atenție: hârtia este pe terminate|Atenție: raportul Z trebuie dat curând"
"trading=off;trading_reason=Au trecut 24 de ore de la primul bon fiscal.;paper=ok;day_first_receipt=unknown;day_block_at=$past;day_end_report=overdue;request=VANZARI.TXT;request_stage=opening;errors=day_end_report_overdue"
"în regulă|Termenul de 24 de ore a trecut la $(ro '-1 hour')|întârziat: dați raportul Z|deschiderea bonului|Eroare: raportul Z este întârziat"
"trading=on;request=VANZARI.TXT;request_stage=selling;errors=;warnings=;day_block_at=$block;day_end_report=unknown"
"vânzarea articolelor|Nicio eroare și niciun avertisment."
"trading=on;request=VANZARI.TXT;request_stage=closing"
"închiderea bonului"
)
# Words the bridge writes in STARE.TXT (keys and values) and plain English a
# page could leak; none may be read on the page.
english='answers|no_answer|unknown|closed|open|none|nonfiscal|full|nearly_full|missing|not_due|due_soon|overdue|near_end|jam|out|ok|on|off|started|opening|selling|paying|closing|trading|printer|paper|cover|receipt|memory|display|request|stage|warnings?|errors?|version|updated|last|day|block|report|scheduled|status|waiting|log|archive|download|loading|the|and|not|no|of|is|since|reason|customer'
visible() {
  # The text a reader sees: no script, no style, no tags.
  perl -0777 -pe 's/<(script|style|title)\b.*?<\/\1>//gs; s/<[^>]*>/ /g; s/&nbsp;/ /g; s/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&amp;/&/g' "$1"
}
for ((i = 0; i < ${#variants[@]}; i += 2)); do
  IFS=';' read -r -a lines <<<"${variants[i]}"
  stare "${lines[@]}"
  chrome --virtual-time-budget=3000 --dump-dom "$fbase/" >"$work/fixture.html" || fail "chromium did not load the page"
  visible "$work/fixture.html" >"$work/visible.txt"
  IFS='|' read -r -a expected <<<"${variants[i + 1]}"
  for text in "${expected[@]}"; do
    grep -qF -- "$text" "$work/visible.txt" || { cat "$work/visible.txt" >&2; fail "STARE.TXT ${variants[i]}: the page does not show \"$text\""; }
  done
  # File names (Veltar.log, VANZARI.TXT) are names, not words.
  leaked=$(sed -E 's/[A-Za-z0-9]+\.(log|TXT)//g' "$work/visible.txt" | grep -oiwE -- "$english" | sort -u | tr '\n' ' ')
  [ -z "$leaked" ] || { cat "$work/visible.txt" >&2; fail "STARE.TXT ${variants[i]}: English on the page: $leaked"; }
done

if [ -n "$shots" ] && [ ! -w "$shots" ]; then
  echo "page_browser: $shots is not writable; no screenshots"
elif [ -n "$shots" ]; then
  IFS=';' read -r -a lines <<<"${variants[0]}"
  stare "${lines[@]}"
  chrome --virtual-time-budget=3000 --window-size=1100,1640 --hide-scrollbars \
    --screenshot="$shots/technician-page.png" "$fbase/" >/dev/null || fail "no desktop screenshot"
  chrome --virtual-time-budget=3000 --window-size=390,1500 --hide-scrollbars \
    --screenshot="$shots/technician-page-phone.png" "$fbase/" >/dev/null || fail "no phone screenshot"
fi
echo "page_browser: the page showed the status and printed the test receipt on fpsim; every STARE.TXT value read in Romanian"
