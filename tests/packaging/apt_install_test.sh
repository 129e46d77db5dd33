#!/usr/bin/env bash
# A real install: builds the .deb of this build, installs it with apt-get over
# what an older install left in /opt/veltar2000, and uses it as a shop does:
# - the older install's files are in the bridge directory, byte for byte;
# - the sales application's account (group veltar only) drops a sale and
#   reads BON.TXT, but cannot replace the program, the library or the
#   launcher's settings;
# - the bridge, started by the launcher as the operator's account (groups
#   veltar and dialout), prints the sale on the virtual printer, whose line
#   belongs to dialout like a real serial device; so does the service's user
#   with the next sale;
# - removing the package leaves the bridge directory's data and nothing else
#   (the shop's own veltar.env until the package is purged).
#
#   apt_install_test.sh BUILD_DIR FPSIM SOURCE_DIR
#
# It installs a package, creates users and groups and writes /opt and
# /var/lib, so it runs only as root on a machine meant for it: a CI machine
# (CI=true) or with VELTAR_APT_TEST=1. Elsewhere, or where a veltar2000
# install or its users already exist, it is skipped (77). It removes what it
# made.
set -euo pipefail
build=$1
fpsim=$2
source=$3
prefix=/opt/veltar2000
bridge=/var/lib/veltar2000
shop=vtshop
sales=vtsales

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root"
[ "${CI:-}" = true ] || [ "${VELTAR_APT_TEST:-}" = 1 ] ||
  skip "installs a package on this machine: runs where CI=true or VELTAR_APT_TEST=1"
command -v apt-get >/dev/null && command -v cpack >/dev/null && command -v runuser >/dev/null ||
  skip "needs apt-get, cpack and runuser"
case $(dpkg-query -W -f='${db:Status-Status}' veltar2000 2>/dev/null || true) in
  '' | not-installed) ;;
  *) skip "veltar2000 is installed on this machine" ;;
esac
# What the package puts outside its prefix besides the entry and the unit:
# the clients on PATH, the manual pages, the completion.
outside=(/usr/bin/veltar2000-request /usr/bin/veltar2000-http /usr/bin/veltar2000-service
         /usr/share/man/man1/veltar2000.1.gz /usr/share/man/man1/veltar2000-request.1.gz
         /usr/share/man/man1/veltar2000-http.1.gz /usr/share/man/man1/veltar2000-service.1.gz
         /usr/share/bash-completion/completions/veltar2000-request)
for path in "$prefix" "$bridge" /etc/xdg/autostart/veltar2000.desktop /lib/systemd/system/veltar2000.service \
    "${outside[@]}"; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || skip "$path exists on this machine"
done
for name in "$shop" "$sales" veltar2000; do
  ! getent passwd "$name" >/dev/null || skip "the user $name exists on this machine"
done
! getent group veltar >/dev/null || skip "the group veltar exists on this machine"

work=$(mktemp -d)
chmod 755 "$work"
fpsim_pid=
cleanup() {
  if [ -n "$fpsim_pid" ] && kill -0 "$fpsim_pid" 2>/dev/null; then
    kill -TERM "$fpsim_pid"
    wait "$fpsim_pid" || true
  fi
  DEBIAN_FRONTEND=noninteractive apt-get purge -y veltar2000 >/dev/null 2>&1 || true
  getent passwd "$shop" >/dev/null && userdel -r "$shop" >/dev/null 2>&1 || true
  for name in "$sales" veltar2000; do
    getent passwd "$name" >/dev/null && userdel "$name" || true
  done
  getent group veltar >/dev/null && groupdel veltar || true
  rm -rf "$prefix" "$bridge" "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$bridge/ERR.TXT" "$bridge/Veltar.log" "$work/bridge.err" "$work/apt.log"; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
  done
  exit 1
}
as() { local user=$1; shift; runuser -u "$user" -- "$@"; }
sum() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum); }

# --- the package of this build
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(tail -n 20 "$work/cpack.log")"
deb=$(ls "$work"/pkg/veltar2000_*.deb)
chmod 644 "$deb"

# --- what an older install left: everything in /opt/veltar2000, group
# veltar, group-writable, a waiting request and the report archive among it.
examples="$work/examples"
cp -r "$source/examples/requests" "$examples"
chmod -R a+rX "$examples"
groupadd --system veltar
old="$work/old"
mkdir -p "$old/Rap"
sed -e 's/^TipInterfata=.*\r$/TipInterfata=1\r/' "$examples/Conf.ini" >"$old/Conf.ini"
cp "$examples/TVA.TXT" "$examples/GENERALE.TXT" "$examples/SERTAR.TXT" "$old/"
printf '1#1#100#0#0#0#0#100#12.12.2026#23:59:59\r\n' >"$old/Rap/20261212235959.1"
printf '"12.12.2026 23:59:59: ","an older install",0\r\n' >"$old/Veltar.log"
mkdir -p "$prefix"
cp -r "$old/." "$prefix/"
chgrp -R veltar "$prefix"
chmod 2775 "$prefix"
old_sums=$(sum "$old")

# A bridge still running from there: the package must not move its files
# away under it.
exec {lock_fd}>"$prefix/Veltar.lock"
flock -n "$lock_fd" || fail "cannot take the lock the running bridge would hold"
if DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" >"$work/apt.log" 2>&1; then
  fail "installed while a bridge ran from $prefix"
fi
exec {lock_fd}>&-
[ "$(cd "$prefix" && ls -A | sort)" = "$( (cd "$old" && ls -A; echo Veltar.lock) | sort)" ] ||
  fail "the refused install touched $prefix: $(ls -A "$prefix")"
rm "$prefix/Veltar.lock"

DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  fail "apt-get install $deb"

# --- the layout
[ "$(stat -c '%U:%G %a' "$prefix")" = "root:root 755" ] || fail "$prefix is $(stat -c '%U:%G %a' "$prefix")"
[ "$(stat -c '%U:%G %a' "$bridge")" = "root:veltar 2775" ] || fail "$bridge is $(stat -c '%U:%G %a' "$bridge")"
[ "$(cat "$prefix/veltar.dir")" = "$bridge" ] || fail "veltar.dir: $(cat "$prefix/veltar.dir")"
[ "$(sum "$bridge")" = "$old_sums" ] || fail "the older install's files did not arrive whole: $(sum "$bridge")"
# What the package itself puts beside the program; anything else there is a bridge file left behind.
own='^(veltar2000|veltar2000-start|veltar2000-request|veltar2000-http|veltar2000-service|libkordal\.so|veltar\.env|veltar\.env\.example|veltar\.dir|share)$'
left=$(cd "$prefix" && ls -A | grep -Ev "$own" || true)
[ -z "$left" ] || fail "left beside the program: $left"
writable=$(find "$prefix" \( ! -user root -o -perm /022 \) ! -type l)
[ -z "$writable" ] || fail "not root's alone: $(ls -ld $writable)"
id -nG veltar2000 | tr ' ' '\n' | grep -qx dialout || fail "the service's user is not in dialout: $(id veltar2000)"
[ "$(id -gn veltar2000)" = veltar ] || fail "the service's user's group is not veltar: $(id veltar2000)"
[ -f /lib/systemd/system/veltar2000.service ] || fail "no systemd unit"
[ -z "$(find /etc/systemd -name 'veltar2000*' 2>/dev/null)" ] || fail "the unit is enabled"
for path in "${outside[@]}"; do
  [ -e "$path" ] || fail "$path is not installed"
done
for program in veltar2000-request veltar2000-http veltar2000-service; do
  [ "$(readlink "/usr/bin/$program")" = "$prefix/$program" ] || fail "/usr/bin/$program does not link to $prefix/$program"
  [ "$(as nobody "$program" --version)" = "$program $(dpkg-query -W -f='${Version}' veltar2000)" ] ||
    fail "$program is not on PATH as another account sees it"
done

# --- the setup again over files that clash: a new archive file joins Rap/,
# a file with the same bytes is dropped, and one that differs stays where it
# was, named on the screen; nothing is overwritten.
bridge_sums=$(sum "$bridge")
mkdir "$prefix/Rap"
printf '2#0#0#0#0#0#0#0#13.12.2026#00:00:00\r\n' >"$prefix/Rap/20261213000000.1"
cp "$bridge/Conf.ini" "$prefix/Conf.ini"
printf 'another header\r\n' >"$prefix/GENERALE.TXT"
"$prefix/share/veltar2000/veltar2000-setup" >"$work/setup.log" 2>&1 || fail "setup: $(cat "$work/setup.log")"
grep -q "kept $prefix/GENERALE.TXT" "$work/setup.log" || fail "the clash was not named: $(cat "$work/setup.log")"
[ "$(cat "$prefix/GENERALE.TXT")" = $'another header\r' ] || fail "the clashing file changed"
[ "$(cd "$prefix" && ls -A | grep -Ev "$own")" = GENERALE.TXT ] ||
  fail "after the second setup, beside the program: $(ls -A "$prefix")"
[ "$(sum "$bridge" | grep -v 20261213000000)" = "$bridge_sums" ] || fail "the second setup changed the bridge directory's files"
[ -f "$bridge/Rap/20261213000000.1" ] || fail "the new archive file did not join Rap/"
rm "$prefix/GENERALE.TXT"

# --- the shop's accounts, as the README sets them up
useradd --create-home --shell /bin/sh "$shop"
"$prefix/share/veltar2000/veltar2000-setup" "$shop" >/dev/null
useradd --shell /bin/sh "$sales"
usermod -a -G veltar "$sales"

# --- the printer: its line belongs to dialout, as a serial device does
link="$work/COM1"
"$fpsim" --link "$link" --state "$work/state" --journal "$work/roll.txt" 2>"$work/fpsim.log" &
fpsim_pid=$!
for _ in $(seq 50); do
  [ -L "$link" ] && break
  sleep 0.1
done
[ -L "$link" ] || fail "fpsim did not come up: $(cat "$work/fpsim.log")"
chgrp dialout "$(readlink -f "$link")"
chmod 660 "$(readlink -f "$link")"
printf 'KORDAL_COM1=%s\nLC_NUMERIC=C.UTF-8\n' "$link" >"$prefix/veltar.env"

# --- the sales application's account: requests yes, the program no
as "$sales" cp "$examples/VANZARI.TXT" "$bridge/" || fail "the sales account cannot drop a sale"
printf 'replaced\n' >"$work/intruder"
chmod 644 "$work/intruder"
before=$(sum "$prefix")
for target in veltar2000 libkordal.so veltar2000-start veltar.env veltar.dir; do
  for way in "mv -f $work/intruder $prefix/$target" "cp $work/intruder $prefix/$target" \
      "rm -f $prefix/$target" "ln -sf $work/intruder $prefix/$target"; do
    if as "$sales" sh -c "$way" 2>/dev/null; then fail "the sales account could: $way"; fi
  done
done
if as "$sales" cp "$work/intruder" "$prefix/new-file" 2>/dev/null; then
  fail "the sales account can add files beside the program"
fi
[ "$(sum "$prefix")" = "$before" ] || fail "the program's directory changed"

# --- the operator's account runs the bridge: one unattended pass
status=0
as "$shop" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LD_LIBRARY_PATH -u LC_ALL \
  timeout 120 "$prefix/veltar2000-start" >"$work/bridge.err" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the bridge ended with status $status"
[ ! -e "$bridge/VANZARI.TXT" ] || fail "VANZARI.TXT is still there"
[ ! -e "$bridge/SERTAR.TXT" ] || fail "the older install's waiting SERTAR.TXT is still there"
[ ! -e "$bridge/ERR.TXT" ] || fail "ERR.TXT: $(cat "$bridge/ERR.TXT")"
receipts="$work/roll.txt.receipts"
[ "$(grep -c '^RECEIPT' "$receipts")" -eq 1 ] || fail "expected one receipt: $(cat "$receipts")"
number=$(as "$sales" cat "$bridge/BON.TXT") || fail "the sales account cannot read BON.TXT"
[[ $number =~ ^\ ([0-9]+)$'\t\r'$ ]] || fail "BON.TXT: $(printf '%s' "$number" | od -c)"
grep -q $'^RECEIPT\t'"${BASH_REMATCH[1]}"$'\t' "$receipts" ||
  fail "BON.TXT's number ${BASH_REMATCH[1]} is not the printed receipt's: $(cat "$receipts")"
[ "$(stat -c %G "$bridge/BON.TXT")" = veltar ] || fail "BON.TXT is not the group's"

# --- the service's user, as the systemd unit runs it (no systemd here: its
# user, its directory and its umask), prints the next sale after the shop
# user's files
as "$sales" cp "$examples/VANZARI.TXT" "$bridge/" || fail "the sales account cannot drop a second sale"
status=0
(cd "$bridge" && umask 0002 && as veltar2000 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  -u LD_LIBRARY_PATH -u LC_ALL timeout 120 "$prefix/veltar2000-start") >>"$work/bridge.err" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the bridge as the service's user ended with status $status"
[ "$(grep -c '^RECEIPT' "$receipts")" -eq 2 ] || fail "expected two receipts: $(cat "$receipts")"
[ ! -e "$bridge/VANZARI.TXT" ] && [ ! -e "$bridge/ERR.TXT" ] || fail "the second sale was not done"
as "$sales" cat "$bridge/BON.TXT" >/dev/null || fail "the sales account cannot read the second BON.TXT"

# --- removing: the bridge directory's data stays, nothing else
data_before=$(sum "$bridge")
DEBIAN_FRONTEND=noninteractive apt-get remove -y veltar2000 >"$work/apt.log" 2>&1 || fail "apt-get remove"
[ "$(cd "$prefix" && ls -A)" = veltar.env ] || fail "after removing, $prefix holds: $(ls -A "$prefix")"
for path in /etc/xdg/autostart/veltar2000.desktop /lib/systemd/system/veltar2000.service "${outside[@]}"; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is still there"
done
[ "$(sum "$bridge")" = "$data_before" ] || fail "removing changed the bridge directory"
DEBIAN_FRONTEND=noninteractive apt-get purge -y veltar2000 >"$work/apt.log" 2>&1 || fail "apt-get purge"
[ ! -e "$prefix" ] || fail "after purging, $prefix holds: $(ls -A "$prefix")"
[ "$(sum "$bridge")" = "$data_before" ] || fail "purging changed the bridge directory"
echo "installed with apt-get, used by the shop's accounts, removed: the data stayed"
