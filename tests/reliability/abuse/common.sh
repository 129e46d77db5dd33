# Shared pieces of the abuse and writes-nowhere-else tests: a virtual printer,
# a bridge directory laid out as an unattended till, one run of the real
# program. Sourced; the caller sets bin (fpsim, libkordal.so, veltar2000) and
# work (a scratch directory of its own).

# The example request files in the bridge's own encoding (CP1250, CR LF).
examples=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../examples/requests" && pwd)

fpsim_pid=
# start_printer DIR [fpsim options...]: a new virtual printer whose link,
# state, roll, receipt record, control FIFO and event file live in DIR.
start_printer() {
  local dir=$1
  shift
  mkdir -p "$dir"
  "$bin/fpsim" --link "$dir/COM1" --state "$dir/state" --journal "$dir/roll.txt" \
    --receipts "$dir/receipts" --control "$dir/control" --events "$dir/events" "$@" \
    2>>"$dir/fpsim.log" &
  fpsim_pid=$!
  local _
  for _ in $(seq 100); do
    [ -L "$dir/COM1" ] && [ -p "$dir/control" ] && return 0
    sleep 0.05
  done
  echo "fpsim did not come up: $(cat "$dir/fpsim.log")" >&2
  return 1
}
stop_printer() {
  if [ -n "$fpsim_pid" ]; then
    kill -TERM "$fpsim_pid" 2>/dev/null || true
    wait "$fpsim_pid" 2>/dev/null || true
  fi
  fpsim_pid=
}
control() { printf '%s\n' "$2" >"$1/control"; }

# lay_out_bridge DIR: the program and the library beside it, Conf.ini for an
# unattended till on port 1, the printer's VAT rates, header and footer.
lay_out_bridge() {
  local dir=$1
  mkdir -p "$dir"
  cp "$bin/veltar2000" "$bin/libkordal.so" "$dir/"
  printf '[Mag]\r\nComPort=1\r\nMultiplu=0\r\nTipInterfata=1\r\nTipMesaj=0\r\nTitlu=VELTAR\r\nNRPOS=1\r\n' \
    >"$dir/Conf.ini"
  cp "$examples/TVA.TXT" "$examples/GENERALE.TXT" "$dir/"
}

# run_bridge BRIDGE PRINTER_DIR SECONDS OUT [prefix command...]: one run of
# the program without a display; OUT.status gets the exit status (124: still
# running after SECONDS, then stopped), OUT.time "elapsed user system
# peak-KiB", OUT.err its standard error.
run_bridge() {
  local bridge=$1 printer=$2 seconds=$3 out=$4
  shift 4
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LC_ALL LC_NUMERIC=C.UTF-8 \
    KORDAL_COM1="$printer/COM1" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
    /usr/bin/time -f '%e %U %S %M' -o "$out.time" \
    "$@" timeout -k 5 "$seconds" "$bridge/veltar2000" >"$out.out" 2>"$out.err" </dev/null ||
    status=$?
  # GNU time reports a child ended by a signal in its own first line.
  [ -s "$out.time" ] && tail -n 1 "$out.time" >"$out.time.last" && mv "$out.time.last" "$out.time"
  echo "$status" >"$out.status"
}

receipts_closed() { grep -c '^RECEIPT' "$1/receipts" 2>/dev/null || true; }
receipt_numbers() { grep '^RECEIPT' "$1/receipts" 2>/dev/null | cut -f2 | tr '\n' ' '; }
