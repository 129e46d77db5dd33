#!/usr/bin/env bash
# veltar2000-setup --instance NAME --port PATH makes one more bridge in one
# command, and refuses what it must not take over. Run as root in a mount
# namespace of its own, with a tmpfs on /var/lib and a copy of /etc, so the
# groups, users and directories it makes never reach the machine.
#
# Usage: setup_instance_test.sh SOURCE_DIR PROGRAM LIBRARY
set -uo pipefail
source_dir=$1
program=$2
library=$3
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root"; exit 77; }
unshare --mount --propagation private true 2>/dev/null || { echo "SKIP: no mount namespace"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/opt/veltar2000
mkdir -p "$prefix/share/veltar2000"
cp "$program" "$library" "$source_dir/packaging/veltar2000-start" "$source_dir/packaging/veltar.env.example" "$prefix/"
cp "$source_dir/packaging/veltar2000-setup" "$prefix/share/veltar2000/"
cp -a /etc "$work/etc"

unshare --mount --propagation private bash -s "$prefix" "$work/etc" <<'EOF_INSIDE'
set -u
prefix=$1
mount -t tmpfs tmpfs /var/lib && mount --bind "$2" /etc || { echo "FAIL: cannot set up the namespace" >&2; exit 1; }
setup=$prefix/share/veltar2000/veltar2000-setup
fail() { echo "FAIL: $*" >&2; exit 1; }
"$setup" --instance till2 --port tcp://127.0.0.1:9100 >/dev/null || fail "the setup of till2"
d=/var/lib/veltar2000/till2
[ "$(stat -c '%U:%G %a' "$d")" = "root:veltar 2775" ] || fail "$d is $(stat -c '%U:%G %a' "$d")"
grep -qx 'KORDAL_COM1=tcp://127.0.0.1:9100' "$prefix/instances/till2/veltar.env" || fail "no port in veltar.env"
[ "$(cat "$prefix/instances/till2/veltar.dir")" = "$d" ] || fail "veltar.dir names $(cat "$prefix/instances/till2/veltar.dir")"
[ "$(stat -c '%U %a' "$prefix/instances/till2/veltar.env")" = "root 644" ] || fail "veltar.env is not root's alone"
grep -q '^ComPort=1' "$d/Conf.ini" || fail "no ComPort=1 in the instance's Conf.ini"
# Again, without --port: the printer stays, nothing is lost.
echo 'RAND 1' >"$d/GENERALE.TXT"
"$setup" --instance till2 >/dev/null || fail "the second setup of till2"
grep -qx 'KORDAL_COM1=tcp://127.0.0.1:9100' "$prefix/instances/till2/veltar.env" || fail "the port was lost"
[ -f "$d/GENERALE.TXT" ] || fail "the instance's files were touched"
[ -d "$prefix/instances/till2" ] || fail "instances/ was moved away"
# Names that are not plain names, and a name someone of the group took first.
for bad in ../x Till2 default rap -x ""; do
  "$setup" --instance "$bad" >/dev/null 2>&1 && fail "the name '$bad' was taken"
done
ln -s /tmp /var/lib/veltar2000/evil
"$setup" --instance evil >/dev/null 2>&1 && fail "a link in the bridge directory was taken over"
[ -e "$prefix/instances/evil" ] && fail "settings were made for the link"
echo "veltar2000-setup makes an instance in one command and refuses what it must not take"
EOF_INSIDE
