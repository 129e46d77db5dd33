#!/usr/bin/env bash
# Installs the Debian packages that are missing, in two lists:
#
#   scripts/deps.sh         everything: building, running, the tests and the package
#   scripts/deps.sh --run   only what building and running the programs need
#                           (scripts/demo.sh, scripts/build_run.sh): compiler,
#                           Qt, JSON and HTTP headers, curl; no test toolchain
set -euo pipefail
scope=all
case "${1:-}" in
  "") ;;
  --run) scope=run ;;
  *) echo "usage: scripts/deps.sh [--run]" >&2; exit 2 ;;
esac
# What building and running need.
run_packages=(
  # the build
  g++ cmake ninja-build pkg-config
  # the bridge's windows (Qt 6 Widgets on X11)
  qt6-base-dev libxcb1-dev fonts-dejavu-core
  # the clients (client/): JSON for the command-line client and the HTTP
  # service, the HTTP server; curl for the demo's calls to the service
  nlohmann-json3-dev libcpp-httplib-dev curl
)
# What the tests, the fuzz harnesses and the package add.
packages=(
  # the unit tests
  libgtest-dev libgmock-dev
  # tests of the real program on an X server: the server, a tray for its icon,
  # clicks, screenshots and window lookups
  xvfb xauth trayer xdotool imagemagick x11-utils
  # the program benchmark reads peak memory from GNU time
  time
  # the .deb: dpkg-deb and dpkg-shlibdeps; CPack runs `file` on every packed
  # file to find the programs whose libraries give the dependencies, and
  # dpkg-shlibdeps reads them with objdump
  dpkg-dev file binutils
  # the fuzz harnesses: libFuzzer and its sanitizer runtimes come with clang
  clang-14 libclang-rt-14-dev
  # "writes nowhere else": every file the real program touches, from the kernel's side
  strace
  # systemd-analyze verify checks the bridge's systemd unit
  systemd
  # the clients (client/): JSON for the command-line client and the HTTP
  # service, the HTTP server; curl drives the service in its tests
  nlohmann-json3-dev libcpp-httplib-dev curl
  # the technician's page of the HTTP service, tested in a real browser
  chromium
  # the manual pages of the programs, made from their --help and --version
  help2man
  # docs.GuideCommands: a Python script takes the shell blocks out of the
  # README and the guides and compares the answers they show; docs.OpenApi
  # reads docs/openapi.yaml (YAML) and checks the service's answers against
  # its schemas (JSON Schema)
  python3 python3-yaml python3-jsonschema
  # the metrics' alert rules (promtool check/test rules) and the real scrape
  # test: Debian's Prometheus server brings promtool; node_exporter's
  # textfile collector reads the bridge's veltar2000.prom
  prometheus prometheus-node-exporter
)
if [ "$scope" = run ]; then
  packages=("${run_packages[@]}")
else
  packages+=("${run_packages[@]}")
fi
if [ -n "${VELTAR_EXTRA_PACKAGES:-}" ]; then
  read -r -a extra <<<"$VELTAR_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  # sudo drops the environment, so the variable goes through env.
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    "${missing[@]}"
fi
