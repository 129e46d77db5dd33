# Sourced by the drivers of the real programs: fpsim on a link in a cell's
# directory, its control lines, and the environment the bridge runs in.
# Needs $bin, the folder of the built programs.

# fpsim_extra: more options for fpsim (e.g. --listen 127.0.0.1:PORT).
fpsim_extra=()

start_fpsim() {  # DIR POLICY [EVENTS_FILE]
  local d=$1
  "$bin/fpsim" --link "$d/COM1" --state "$d/state" --journal "$d/roll.txt" --receipts "$d/receipts" \
    --control "$d/ctl" --events "${3:-$d/events}" --power-loss "$2" "${fpsim_extra[@]}" \
    2>>"$d/fpsim.log" &
  echo $! >"$d/fpsim.pid"
  for _ in $(seq 100); do
    [ -L "$d/COM1" ] && [ -p "$d/ctl" ] && return 0
    sleep 0.05
  done
  return 1
}

stop_fpsim() {  # DIR
  local pid
  pid=$(cat "$1/fpsim.pid" 2>/dev/null) || return 0
  kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -f "$1/fpsim.pid"
}

# A control line, and the wait until fpsim has taken it.
control() {  # DIR LINE
  local before
  before=$(grep -c "^fpsim: control: " "$1/fpsim.log")
  echo "$2" >"$1/ctl"
  for _ in $(seq 100); do
    [ "$(grep -c "^fpsim: control: " "$1/fpsim.log")" -gt "$before" ] && break
    sleep 0.02
  done
  tail -n 1 "$1/fpsim.log" | grep -qxF "fpsim: control: $2"
}

# No display (the program runs without Qt), and a point for the decimals.
bridge_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LC_ALL LC_NUMERIC=C.UTF-8)
