#!/usr/bin/env bash
# Makes the .deb and the .tar.gz in a Release build, checks what they hold,
# unpacks the .deb into a temporary root with dpkg-deb and runs the unpacked
# program there against the virtual printer.
#
#   packaging/check_package.sh [BUILD_DIR]      (default build/package)
#
# The packages stay in BUILD_DIR: veltar2000_<version>_<arch>.deb and
# veltar2000-<version>-Linux.tar.gz.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/package}
prefix=/opt/veltar2000

"$root/scripts/deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTAR_BENCH=OFF \
    -DVELTAR_TESTS=OFF
fi
cmake --build "$build" --target veltar2000 kordal fpsim veltar2000-request veltar2000-http veltar2000-service manpages
rm -f "$build"/veltar2000_*.deb "$build"/veltar2000-*.tar.gz
(cd "$build" && cpack -G "DEB;TGZ" >"$build/cpack.log") || { cat "$build/cpack.log" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

deb=$(ls "$build"/veltar2000_*.deb)
tgz=$(ls "$build"/veltar2000-*.tar.gz)
echo "== $deb"
dpkg-deb -I "$deb" | tee "$work/info"
dpkg-deb -c "$deb" | tee "$work/contents"

grep -q '^ Package: veltar2000$' "$work/info" || fail "the package is not named veltar2000"
grep -Eq '^ Depends: .*libqt6widgets6' "$work/info" || fail "no dependency on the Qt 6 widgets"
grep -Eq '^ Depends: .*passwd' "$work/info" || fail "no dependency on passwd (groupadd)"
for path in "$prefix/veltar2000" "$prefix/libkordal.so" "$prefix/veltar2000-start" \
    "$prefix/veltar.env.example" "$prefix/share/veltar2000/veltar2000-setup" \
    "$prefix/share/veltar2000/veltar2000.desktop" "$prefix/share/veltar2000/veltar2000.service" \
    "$prefix/share/veltar2000/70-veltar2000-printer.rules" "$prefix/share/doc/veltar2000/README.md" \
    "$prefix/share/veltar2000/veltar2000@.service" /lib/systemd/system/veltar2000@.service \
    /etc/xdg/autostart/veltar2000.desktop /lib/systemd/system/veltar2000.service \
    /usr/share/man/man1/veltar2000.1.gz /usr/share/man/man1/veltar2000-request.1.gz \
    /usr/share/man/man1/veltar2000-http.1.gz /usr/share/man/man1/veltar2000-service.1.gz \
    /usr/share/bash-completion/completions/veltar2000-request; do
  grep -q " \.$path\$" "$work/contents" || fail "$path is not in the package"
done
# The clients on PATH: links to the programs in the prefix.
for program in veltar2000-request veltar2000-http veltar2000-service; do
  grep -q " \./usr/bin/$program -> $prefix/$program\$" "$work/contents" ||
    fail "/usr/bin/$program is not a link to $prefix/$program"
done
grep -Eq '^-rwxr-xr-x root/root .* \./opt/veltar2000/veltar2000$' "$work/contents" ||
  fail "the program is not root's and executable"
while read -r path; do
  case $path in
    ./ | ./etc/ | ./etc/xdg/ | ./etc/xdg/autostart/ | ./etc/xdg/autostart/* | ./opt/ | ./opt/veltar2000/*) ;;
    # The unit and its template only: enabling them is the shop's choice,
    # so no .wants link.
    ./lib/ | ./lib/systemd/ | ./lib/systemd/system/ | ./lib/systemd/system/veltar2000.service) ;;
    ./lib/systemd/system/veltar2000@.service) ;;
    # The clients on PATH, the manual pages, the completion.
    ./usr/ | ./usr/bin/ | ./usr/bin/veltar2000-request | ./usr/bin/veltar2000-http | ./usr/bin/veltar2000-service) ;;
    ./usr/share/ | ./usr/share/man/ | ./usr/share/man/man1/ | ./usr/share/man/man1/veltar2000*.1.gz) ;;
    ./usr/share/bash-completion/ | ./usr/share/bash-completion/completions/) ;;
    ./usr/share/bash-completion/completions/veltar2000-request) ;;
    *) fail "$path is outside $prefix, /etc/xdg/autostart, the unit and its template, the links, the manual pages and the completion" ;;
  esac
done < <(awk '{ for (i = 1; i <= NF; i++) if ($i == "->") { print $(i - 1); next } print $NF }' "$work/contents")

dpkg-deb -e "$deb" "$work/control"
for script in preinst postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "no $script in the package"
  sh -n "$work/control/$script" || fail "$script is not a valid shell script"
done
grep -q "^  \"$prefix/share/veltar2000/veltar2000-setup\"$" "$work/control/postinst" ||
  fail "postinst does not run veltar2000-setup"
grep -q "systemctl enable" "$work/control/postinst" && fail "postinst enables the service"
dpkg-deb -x "$deb" "$work/root"
grep -qx "Exec=$prefix/veltar2000-start" "$work/root/etc/xdg/autostart/veltar2000.desktop" ||
  fail "the autostart entry does not start $prefix/veltar2000-start"
grep -qx "ExecStart=$prefix/veltar2000-start" "$work/root/lib/systemd/system/veltar2000.service" ||
  fail "the systemd unit does not start $prefix/veltar2000-start"
grep -qx "ExecStart=$prefix/veltar2000-start --instance %i" "$work/root/lib/systemd/system/veltar2000@.service" ||
  fail "the template unit does not start $prefix/veltar2000-start --instance %i"
"$root/packaging/try_bridge_directory.sh" "$work/root$prefix" "$prefix" "$build/bin/fpsim" \
  "$root/examples/requests"

echo "== $tgz"
tar -tzvf "$tgz" | tee "$work/tgz"
grep -q " opt/veltar2000/veltar2000$" "$work/tgz" || fail "the program is not in the tar.gz"
grep -Eq " (etc|lib)/" "$work/tgz" && fail "the tar.gz writes into /etc or /lib"
mkdir "$work/tgz-root"
tar -xzf "$tgz" -C "$work/tgz-root"
"$root/packaging/try_bridge_directory.sh" "$work/tgz-root$prefix" "$prefix" "$build/bin/fpsim" \
  "$root/examples/requests"
echo "packages checked: $deb $tgz"
