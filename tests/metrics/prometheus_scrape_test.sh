#!/usr/bin/env bash
# The whole road, with Debian's own Prometheus: a bridge on fpsim, its
# veltar2000-http (GET /metrics) and node_exporter's textfile collector
# reading the bridge's veltar2000.prom, both scraped every second by a
# Prometheus server on 127.0.0.1 that evaluates the shipped alert rules
# (with their `for:` shortened to seconds). fpsim is driven through paper
# near its end, no reply and the day's 24 hours; each time the series on
# both roads and the alert are asked of Prometheus's own query API.
# Everything listens on 127.0.0.1 and ends with the test.
#
# Usage: prometheus_scrape_test.sh BIN_DIR SOURCE_DIR
# Exits 77 when prometheus or curl is missing.
set -euo pipefail
bin=$1
src=$2
command -v prometheus >/dev/null && command -v curl >/dev/null || {
  echo "prometheus or curl is missing: skipped"
  exit 77
}
exporter=$(command -v prometheus-node-exporter || true)
work=$(mktemp -d)
bridge=$work/bridge
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$bridge/Veltar.metrics" "$bridge/Veltar.log" "$work/prometheus.log" "$work/http.log" \
    "$work/exporter.log" "$work/fpsim.log"; do
    [ -s "$f" ] && { echo "--- $f" >&2; tail -n 30 "$f" >&2; }
  done
  exit 1
}
free_port() {  # a port nobody listens on now, from the kernel's own choice
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 20000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
  return 1
}

# --- the till ---
"$bin/fpsim" --link "$work/COM1" --state "$work/state" --journal "$work/roll.txt" \
  --control "$work/ctl" 2>>"$work/fpsim.log" &
pids+=($!)
for _ in $(seq 100); do [ -L "$work/COM1" ] && [ -p "$work/ctl" ] && break; sleep 0.05; done
[ -L "$work/COM1" ] || fail "fpsim did not come up"
control() {  # LINE, then a display text so that the bridge looks at once
  echo "$1" >"$work/ctl"
  sleep 0.2
  printf 'VELTAR\r\n' >"$bridge/.f" && mv "$bridge/.f" "$bridge/FTEXT.TXT"
}

mkdir "$bridge" "$work/textfile"
cp "$bin/veltar2000" "$bin/libkordal.so" "$bridge/"
printf '[Mag]\r\nComPort=1\r\nMultiplu=0\r\nTipInterfata=0\r\nTipMesaj=0\r\nTitlu=VELTAR\r\nDirectorMetrici=%s\r\n' \
  "$work/textfile" >"$bridge/Conf.ini"
printf '21\t11\t0\t0\t\r\n' >"$bridge/TVA.TXT"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u NOTIFY_SOCKET LC_NUMERIC=C.UTF-8 \
  KORDAL_COM1="$work/COM1" "$bridge/veltar2000" 2>"$work/bridge.err" &
pids+=($!)
"$bin/veltar2000-http" --dir "$bridge" --port 0 --port-file "$work/http.port" 2>"$work/http.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/http.port" ] && break; sleep 0.05; done
[ -s "$work/http.port" ] || fail "veltar2000-http did not come up"
http_port=$(cat "$work/http.port")

# --- node_exporter with the textfile collector alone (when installed) ---
node_job=
if [ -n "$exporter" ]; then
  node_port=$(free_port)
  "$exporter" --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="$work/textfile" \
    --web.listen-address="127.0.0.1:$node_port" >"$work/exporter.log" 2>&1 &
  pids+=($!)
  node_job="
  - job_name: node
    static_configs: [{targets: ['127.0.0.1:$node_port'], labels: {instance: till-1}}]"
else
  echo "prometheus-node-exporter not installed: the textfile road is not scraped"
fi

# --- Prometheus, every second, the shipped rules with short waits ---
sed -e 's/^\( *\)for: .*/\1for: 2s/' "$src/packaging/prometheus/veltar2000.rules.yml" >"$work/rules.yml"
prom_port=$(free_port)
cat >"$work/prometheus.yml" <<CONF
global: {scrape_interval: 1s, evaluation_interval: 1s}
rule_files: ['$work/rules.yml']
scrape_configs:
  - job_name: veltar2000
    static_configs: [{targets: ['127.0.0.1:$http_port'], labels: {instance: till-1}}]$node_job
CONF
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
  --web.listen-address="127.0.0.1:$prom_port" >"$work/prometheus.log" 2>&1 &
pids+=($!)

# The value of the first series the query gives, or nothing.
query() {
  curl -sf --max-time 5 --get --data-urlencode "query=$1" \
    "http://127.0.0.1:$prom_port/api/v1/query" 2>/dev/null |
    sed -n 's/.*"value":\[[0-9.]*,"\([^"]*\)"\].*/\1/p' | head -n 1 || true
}
# Waits up to 30 s for QUERY to give VALUE.
expect() {  # WHAT QUERY VALUE
  local got=
  for _ in $(seq 60); do
    got=$(query "$2")
    [ "$got" = "$3" ] && { echo "ok: $1"; return 0; }
    sleep 0.5
  done
  fail "$1: $2 gives '${got}', not $3"
}
roads=(veltar2000)
[ -n "$exporter" ] && roads+=(node)

for job in "${roads[@]}"; do
  expect "trading on ($job)" "veltar2000_trading_on{job=\"$job\"}" 1
  expect "printer answering ($job)" "veltar2000_printer_answering{job=\"$job\"}" 1
  expect "paper ok ($job)" "veltar2000_paper_state{job=\"$job\",state=\"ok\"}" 1
done
expect "metrics fresh" 'time() - veltar2000_metrics_updated_timestamp_seconds{job="veltar2000"} < bool 60' 1
expect "build info" 'count(veltar2000_build_info{job="veltar2000"})' 1

control "paper-near-end on"
for job in "${roads[@]}"; do
  expect "paper near end ($job)" "veltar2000_paper_state{job=\"$job\",state=\"near_end\"}" 1
done
for job in "${roads[@]}"; do
  expect "paper alert ($job)" "count(ALERTS{alertname=\"VeltarPaperLow\",alertstate=\"firing\",state=\"near_end\",job=\"$job\"})" 1
done
expect "display text counted" 'veltar2000_requests_total{job="veltar2000",kind="display_text",outcome="ok"} > bool 0' 1

control "fault no-reply 0"
for job in "${roads[@]}"; do
  expect "printer silent ($job)" "veltar2000_printer_answering{job=\"$job\"}" 0
done
for job in "${roads[@]}"; do
  expect "printer alert ($job)" "count(ALERTS{alertname=\"VeltarPrinterNotAnswering\",alertstate=\"firing\",job=\"$job\"})" 1
done
echo "fault clear" >"$work/ctl"

control "day-24h on"
for job in "${roads[@]}"; do
  expect "day over ($job)" "veltar2000_day_end_report_state{job=\"$job\",state=\"overdue\"}" 1
done
for job in "${roads[@]}"; do
  expect "day-end alert ($job)" "count(ALERTS{alertname=\"VeltarDayEndReportDue\",alertstate=\"firing\",job=\"$job\"})" 1
done
expect "printer answers again" 'veltar2000_printer_answering{job="veltar2000"}' 1
expect "printer alert resolved" 'count(ALERTS{alertname="VeltarPrinterNotAnswering",alertstate="firing"}) or vector(0)' 0
