#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the demo and the packaging
# need, only when one is missing.
set -euo pipefail
packages=(
  # the build and the unit tests
  g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev
  # the bridge's windows (Qt 6 Widgets on X11)
  qt6-base-dev libxcb1-dev fonts-dejavu-core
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
  # the metrics' alert rules (promtool check/test rules) and the real scrape
  # test: Debian's Prometheus server brings promtool; node_exporter's
  # textfile collector reads the bridge's veltar2000.prom
  prometheus prometheus-node-exporter
)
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
