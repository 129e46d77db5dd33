#!/usr/bin/env bash
# Every request file abused, against the real program and the virtual printer.
# For each request file and each kind of bad input, a new printer and a new
# bridge directory, one unattended run, and a verdict: a clear error (ERR.TXT
# with its reason, or the documented answer) or a correct result; nothing lost
# (a sale printed exactly once and answered, or refused and not printed; a
# request never silently dropped); no crash, no hang, no spin; memory bounded
# on a 100 MB file. Prints the table; ends 1 when a case is wrong.
#
#   abuse_test.sh BIN_DIR [REQUEST...]     (default: every request file)
set -uo pipefail
bin=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/veltar-abuse.XXXXXX)
chmod 755 "$work"
source "$here/common.sh"
cleanup() { stop_printer; [ -n "${VELTAR_KEEP:-}" ] || rm -rf "$work"; }
trap cleanup EXIT

requests=(VANZARI.TXT DESCRIERE.TXT RAPX.TXT RAPZ.TXT SERTAR.TXT FTEXT.TXT SUME.TXT FCT.TXT
  NEFISCAL.TXT TVA.TXT Conf.ini GENERALE.TXT)
[ $# -gt 0 ] && requests=("$@")
kinds=(empty binary nul cp1250 100MB long-line LF-only directory symlink unreadable)
# An unreadable file needs another user than the file's owner: root makes one
# with setpriv; anyone else leaves that column out.
[ "$(id -u)" = 0 ] || kinds=("${kinds[@]/unreadable/}")
# The peak a 100 MB file may cost: the file read whole, its lines and the
# sanitizer's shadow of them, with room to spare; anything above is unbounded.
memory_limit_kib=$((1600 * 1024))

# The well-formed content of each file.
valid() {
  case $1 in
    VANZARI.TXT | DESCRIERE.TXT | FTEXT.TXT | SUME.TXT | NEFISCAL.TXT | TVA.TXT | GENERALE.TXT)
      cat "$examples/$1" ;;
    FCT.TXT) printf '16,Bine ati venit\r\n' ;;
    Conf.ini) printf '[Mag]\r\nComPort=1\r\nMultiplu=0\r\nTipInterfata=1\r\nTipMesaj=0\r\nTitlu=VELTAR\r\nNRPOS=1\r\n' ;;
    RAPX.TXT | RAPZ.TXT | SERTAR.TXT) ;;
  esac
}
# Files whose first line is a number or a code (the rest of them is text).
numeric() { case $1 in SUME.TXT | FCT.TXT | TVA.TXT | Conf.ini) return 0 ;; esac; return 1; }

# make_input REQUEST KIND PATH: the abused file (or what stands in its place).
make_input() {
  local req=$1 kind=$2 path=$3
  case $kind in
    empty) : >"$path" ;;
    binary) perl -e 'print map { chr } (0 .. 255) x 16' >"$path" ;;
    nul) if [ -n "$(valid "$req")" ]; then
           valid "$req" | perl -pe 's/^([^\r\n])/$1\0/' >"$path"
         else printf '\0\0\0' >"$path"; fi ;;
    cp1250) if valid "$req" | grep -q '[aist]'; then
              valid "$req" | perl -pe 'tr/aist/\xe2\xee\xba\xfe/' >"$path"
            else { valid "$req" | perl -pe 's/^([^\r\n]*)/$1 \xe2\xee\xba\xfe\xaa\xde/ if $. == 1'
                   [ -n "$(valid "$req")" ] || printf '\xe2\xee\xba\xfe\r\n'; } >"$path"; fi ;;
    100MB) { valid "$req"; head -c $((100 * 1024 * 1024)) /dev/zero | tr '\0' 'x'; } >"$path" ;;
    long-line)
      if [ -z "$(valid "$req")" ]; then perl -e 'print "y" x 100000, "\r\n"' >"$path"
      elif numeric "$req"; then valid "$req" | perl -pe 's/^([^\r\n]*)/$1 . ("y" x 100000)/e if $. == 1' >"$path"
      else valid "$req" | perl -pe 's/^/"y" x 100000/e if $. == 1' >"$path"; fi ;;
    LF-only) valid "$req" | tr -d '\r' >"$path"
             [ -s "$path" ] || printf '\n' >"$path" ;;
    directory) mkdir "$path" ;;
    symlink) valid "$req" >"$work/outside/$req"; cp "$work/outside/$req" "$work/outside/$req.orig"
             touch -d '2001-01-01' "$work/outside/$req"
             ln -s "$work/outside/$req" "$path" ;;
    unreadable) valid "$req" >"$path"; chmod 000 "$path" ;;
  esac
}

commands_sent() { awk -v c="$2" '$2 == c && $3 != "silent"' "$1/events" 2>/dev/null | wc -l; }
first_line() { [ -f "$1" ] && head -n 1 "$1" | tr -d '\r' | cut -c1-90 | iconv -c -f CP1250 -t UTF-8; }
present() { [ -e "$1" ] || [ -L "$1" ]; }

# The sale of the example files: its total in fpsim's receipt record.
expected_total=173470

# Cases known to be wrong and not yet mended, as "FILE.input" words: shown as
# open and not counted. None is left; the variable lets a run set some.
known_open=${VELTAR_ABUSE_KNOWN_OPEN-""}
wrong=0
open_cases=0
rows=()
row() {
  rows+=("$1|$2|$3|$4|$5|$6")
  case $6 in right) ;; open) open_cases=$((open_cases + 1)) ;; *) wrong=$((wrong + 1)) ;; esac
}

for req in "${requests[@]}"; do
  for kind in "${kinds[@]}"; do
    [ -n "$kind" ] || continue
    case=$work/$req.$kind
    rm -rf "$work/outside"; mkdir -p "$case" "$work/outside"
    printer=$case/printer
    bridge=$case/bridge
    start_printer "$printer" || { row "$req" "$kind" "fpsim did not start" "" "" wrong; continue; }
    lay_out_bridge "$bridge"
    # The sale goes along with the files it depends on, and with the files
    # read at start, so that their refusal shows on a real request.
    case $req in
      DESCRIERE.TXT | TVA.TXT | Conf.ini | GENERALE.TXT) valid VANZARI.TXT >"$bridge/VANZARI.TXT" ;;
    esac
    rm -f "$bridge/$req"
    make_input "$req" "$kind" "$bridge/$req"
    input_size=0 input_first=
    if [ -f "$bridge/$req" ] && [ ! -L "$bridge/$req" ]; then
      input_size=$(stat -c %s "$bridge/$req")
      input_first=$(head -c 1 "$bridge/$req" | od -An -tx1 | tr -d ' ')
    fi
    # The request has been there a while: no settle wait.
    [ -L "$bridge/$req" ] || touch -d '-5 seconds' "$bridge/$req" 2>/dev/null
    prefix=()
    if [ "$kind" = unreadable ]; then
      chown -R 65534:65534 "$bridge" "$work/outside"
      chown 65534:65534 "$(readlink -f "$printer/COM1")"
      prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    seconds=60
    # A Conf.ini that loses TipInterfata=1 makes the tray program, which
    # keeps running: watched for a while, then stopped.
    [ "$req" = Conf.ini ] && seconds=20
    # A TVA.TXT the checks refuse (missing, empty, rates that differ) leaves
    # trading stopped; an unattended till then waits for it, trying the
    # checks again every 15 s: watched past the first try, then stopped.
    [ "$req" = TVA.TXT ] && seconds=20
    # Each key of Conf.ini is read from the whole file: 100 MB of it takes
    # some 25 s under the sanitizers.
    [ "$req.$kind" = Conf.ini.100MB ] && seconds=120
    run_bridge "$bridge" "$printer" "$seconds" "$case/run" "${prefix[@]}"
    control "$printer" show
    sleep 0.1
    stop_printer

    status=$(cat "$case/run.status")
    read -r elapsed user system peak <"$case/run.time" 2>/dev/null || { elapsed=0 user=0 system=0 peak=0; }
    n=$(receipts_closed "$printer"); n=${n:-0}
    err=$(first_line "$bridge/ERR.TXT")
    log=$(tail -n 1 "$bridge/Veltar.log" 2>/dev/null | tr -d '\r' | cut -c23-110 | iconv -c -f CP1250 -t UTF-8)
    display=$(grep -a "^display" "$printer/fpsim.log" | tail -n 1 | cut -c1-60 | iconv -c -f CP1250 -t UTF-8)
    did=() sees=() verdict=right why=()
    [ "$peak" -gt 0 ] && did+=("peak ${peak} KiB")
    [ "$status" = 0 ] || did+=("exit $status")
    # --- the program itself
    if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$case/run.err"; then
      verdict=wrong; why+=("sanitizer: $(grep -m1 -E 'ERROR|runtime error' "$case/run.err" | cut -c1-80)")
    fi
    if [ "$status" -ge 128 ] 2>/dev/null || [ "$status" = 137 ]; then verdict=wrong; why+=("crash"); fi
    if [ "$status" = 124 ]; then
      # Only a Conf.ini that lost TipInterfata=1 keeps the program running
      # (the tray program polls every 2 s and leaves only when told), and a
      # TVA.TXT the checks refuse (the till waits for trading). A Conf.ini the
      # bridge refuses to read (too large, a line too long, unreadable) still
      # says TipInterfata=1 on disk; that the program was serving, not hung,
      # shows in its answer to the stop signal at the time-out.
      if [ "$req" = Conf.ini ] && { ! grep -q '^TipInterfata=1' "$bridge/Conf.ini" 2>/dev/null ||
        grep -qa 'zona de notificare' "$case/run.err" "$bridge/Veltar.log" ||
        grep -qa 'Oprire ceruta (semnal)' "$bridge/Veltar.log"; }; then
        cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
        did+=("tray program (TipInterfata=0), polled ${seconds} s, CPU ${cpu} s")
        awk -v c="$cpu" -v t="$seconds" 'BEGIN { exit !(c > t / 4) }' && { verdict=wrong; why+=("spins"); }
      elif [ "$req" = TVA.TXT ] && grep -qa 'Tranzactiile asteapta' "$bridge/ERR.TXT"; then
        cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
        did+=("waits for trading (checks again every 15 s), watched ${seconds} s, CPU ${cpu} s")
        awk -v c="$cpu" -v t="$seconds" 'BEGIN { exit !(c > t / 4) }' && { verdict=wrong; why+=("spins"); }
      else
        verdict=wrong; why+=("did not end within ${seconds} s")
      fi
    fi
    [ "$kind" = 100MB ] && [ "$peak" -gt "$memory_limit_kib" ] && { verdict=wrong; why+=("memory"); }
    # --- the link target outside the directory
    if [ "$kind" = symlink ]; then
      if cmp -s "$work/outside/$req" "$work/outside/$req.orig" &&
        [ "$(stat -c %Y "$work/outside/$req")" = "$(date -d 2001-01-01 +%s)" ] &&
        [ "$(find "$work/outside" -newer "$case/run.time" | wc -l)" = 0 ]; then
        did+=("link target untouched")
      else
        verdict=wrong; why+=("link target outside changed")
      fi
      if [ -L "$bridge/$req" ]; then did+=("link left in place")
      elif present "$bridge/$req"; then did+=("link replaced by a file")
      else did+=("link removed"); fi
    fi
    # --- what the request came to
    target=$req
    case $req in DESCRIERE.TXT | TVA.TXT | Conf.ini | GENERALE.TXT) target=VANZARI.TXT ;; esac
    gone=yes
    present "$bridge/$target" && gone=no
    not_a_file=no
    if [ "$target" = "$req" ] && { [ "$kind" = directory ] || [ "$kind" = symlink ]; }; then not_a_file=yes; fi
    [ "$n" -gt 1 ] && { verdict=wrong; why+=("printed $n times"); }
    [ -n "$err" ] && sees+=("ERR.TXT: $err")
    case $target in
      VANZARI.TXT)
        if [ "$n" = 1 ]; then
          number=$(receipt_numbers "$printer" | tr -d ' ')
          total=$(grep -m1 '^RECEIPT' "$printer/receipts" | cut -f4)
          lines=$(grep -c '^LINE' "$printer/receipts")
          did+=("receipt $number printed: $lines lines, total $total")
          sees+=("BON.TXT '$(tr -d '\r' <"$bridge/BON.TXT" 2>/dev/null | sed 's/\t/⇥/g')'")
          printf ' %s\t\r\n' "$number" | cmp -s - "$bridge/BON.TXT" || { verdict=wrong; why+=("BON.TXT does not hold the receipt"); }
          [ "$gone" = yes ] || { verdict=wrong; why+=("VANZARI.TXT stays after its receipt"); }
          if [ "$total" != "$expected_total" ]; then
            # A changed file may sell something else, but never a part of
            # the sale as if it were all of it.
            case $req.$kind in
              VANZARI.TXT.empty | VANZARI.TXT.binary) ;;
              *) verdict=wrong; why+=("sold other than the sale: total $total, not $expected_total") ;;
            esac
          fi
        else
          did+=("nothing printed")
          if [ "$gone" = yes ]; then
            sees+=("VANZARI.TXT gone, no receipt")
            # Documented: a sales file whose first line is empty is deleted.
            if [ "$req" = VANZARI.TXT ] && { [ "$input_size" = 0 ] || [ "$input_first" = 0d ]; }; then
              :
            else
              verdict=wrong; why+=("sale dropped without receipt")
            fi
          elif [ "$not_a_file" = yes ]; then
            sees+=("VANZARI.TXT stays (not an ordinary file, no request)")
          elif [ -z "$err" ]; then
            verdict=wrong; why+=("sale refused without a word in ERR.TXT")
          else
            sees+=("VANZARI.TXT stays")
          fi
        fi ;;
      RAPX.TXT | RAPZ.TXT | SERTAR.TXT | FTEXT.TXT | SUME.TXT | FCT.TXT | NEFISCAL.TXT)
        case $target in
          RAPX.TXT) c=33 answer= ;;
          RAPZ.TXT) c=33 answer=RSPRAPZ.TXT ;;
          SERTAR.TXT) c=37 answer= ;;
          FTEXT.TXT) c=16 answer= ;;
          SUME.TXT) c=42 answer=RSPSUME.TXT ;;
          FCT.TXT) c=16 answer=FCTRSP.TXT ;;
          NEFISCAL.TXT) c=17 answer= ;;
        esac
        sent=$(commands_sent "$printer" "$c")
        did+=("command $c sent $sent×")
        [ "$target" = FTEXT.TXT ] && [ -n "$display" ] && did+=("$display")
        [ "$target" = NEFISCAL.TXT ] && did+=("$(commands_sent "$printer" 18) lines")
        if [ -n "$answer" ] && [ -f "$bridge/$answer" ]; then
          sees+=("$answer '$(head -c 60 "$bridge/$answer" | tr -d '\r' | tr '\000-\037' '.' | iconv -c -f CP1250 -t UTF-8)'")
        fi
        if [ "$not_a_file" = yes ]; then
          [ "$gone" = no ] && [ "$sent" = 0 ] && sees+=("$target stays (not an ordinary file, no request)") ||
            { verdict=wrong; why+=("a non-file was taken for a request"); }
        elif [ "$gone" = yes ]; then
          sees+=("$target taken")
          [ "$sent" -le 1 ] || [ "$target" = NEFISCAL.TXT ] || { verdict=wrong; why+=("sent $sent times"); }
          # Answered requests are answered; FCT.TXT with an unknown code is
          # documented to do nothing and answer nothing.
          if [ -n "$answer" ] && [ ! -f "$bridge/$answer" ] && ! { [ "$target" = FCT.TXT ] && [ "$sent" = 0 ]; }; then
            verdict=wrong; why+=("taken but not answered")
          fi
        else
          sees+=("$target stays")
          [ -n "$err" ] || { verdict=wrong; why+=("left without a word in ERR.TXT"); }
        fi ;;
    esac
    [ -n "$log" ] && did+=("log: $log")
    if [ "$verdict" = wrong ]; then
      sees+=("WRONG: $(IFS=';'; echo "${why[*]}" | sed 's/;/; /g')")
      # Known and reported, in code this test's owner does not change: shown,
      # not counted, until mended.
      case " $known_open " in
        *" $req.$kind "*) verdict=open ;;
      esac
    fi
    row "$req" "$kind" "$(IFS=';'; echo "${did[*]}" | sed 's/;/; /g')" "$(IFS=';'; echo "${sees[*]}" | sed 's/;/; /g')" "$elapsed s" "$verdict"
    # Keep the evidence of a wrong case only.
    [ "$verdict" = wrong ] || [ -n "${VELTAR_KEEP:-}" ] || rm -rf "$case"
  done
done

echo "| input | kind | what the bridge did | what the sales application sees | time | verdict |"
echo "|---|---|---|---|---|---|"
for r in "${rows[@]}"; do echo "| ${r//|/ | } |"; done
echo
[ "$open_cases" -gt 0 ] && echo "$open_cases known open (reported, not counted)"
echo "$(( ${#rows[@]} - wrong - open_cases )) passed, $wrong failed"
[ "$wrong" = 0 ]
