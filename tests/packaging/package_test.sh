#!/usr/bin/env bash
# Builds the Debian packages from the build tree with CPack, installs, upgrades, removes and purges
# the main one in a throwaway root (dpkg --root, maintainer scripts run without chroot) with the
# systemd helpers, systemctl, systemd-run and dbus-send replaced by stubs that record their calls,
# and checks the files, their modes and owners and what the scripts did. Exit 77: skipped.
set -euo pipefail
build=${1:?build folder}
source=${2:?source folder}
skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing into a throwaway root needs root"
for tool in dpkg dpkg-deb dpkg-shlibdeps cpack fakeroot; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup installs it)"
done
for program in ZazivurAvevez Quarvel VurivevAzoveri launchApp qvornutil qvornutil-dedup standin-service standin-webdav; do
  [ -x "$build/bin/$program" ] || skip "the programs are not all built ($program is missing)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect() { # expect DESCRIPTION COMMAND...
  local what=$1; shift
  "$@" || fail "$what"
}

cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
main=$(ls "$work"/packages/quarvel_*_*.deb)
standins=$(ls "$work"/packages/quarvel-standins_*_*.deb)

# ---- contents: path, mode, and that every entry is root's ------------------------------------------
dpkg-deb -c "$main" >"$work/main.list"
dpkg-deb -c "$standins" >"$work/standins.list"
has() { # has LIST MODE PATH
  awk -v m="$2" -v p="./$3" '$1 == m && $2 == "root/root" && $6 == p { found = 1 } END { exit !found }' "$1"
}
while read -r mode path; do
  expect "quarvel holds $path as $mode root/root" has "$work/main.list" "$mode" "$path"
done <<'LIST'
-rwxr-xr-x usr/bin/ZazivurAvevez
-rwxr-xr-x usr/bin/Quarvel
-rwxr-xr-x usr/bin/VurivevAzoveri
-rwxr-xr-x usr/libexec/Quarvel/launchApp
-rwxr-xr-x usr/libexec/Quarvel/QuarvelUninstaller
-rw-r--r-- usr/share/ZazivurAvevez/Localizable.plist
-rw-r--r-- usr/share/Quarvel/Localizable.plist
-rw-r--r-- usr/share/VurivevAzoveri/Localizable.plist
-rw-r--r-- usr/lib/systemd/system/ZazivurAvevez.service
-rw-r--r-- usr/share/dbus-1/system.d/org.quarvel.ZazivurAvevez.conf
-rw-r--r-- usr/share/applications/Quarvel.desktop
-rw-r--r-- usr/share/applications/VurivevAzoveri.desktop
-rw-r--r-- etc/xdg/autostart/VurivevAzoveri.desktop
-rw-r--r-- usr/share/icons/hicolor/scalable/apps/Quarvel.svg
-rw-r--r-- usr/share/metainfo/org.quarvel.Quarvel.metainfo.xml
-rw-r--r-- usr/share/man/man8/ZazivurAvevez.8.gz
-rw-r--r-- usr/share/man/man1/Quarvel.1.gz
-rw-r--r-- usr/share/man/man1/VurivevAzoveri.1.gz
-rw-r--r-- usr/share/doc/quarvel/copyright
-rw-r--r-- usr/share/doc/quarvel/changelog.gz
LIST
while read -r mode path; do
  expect "quarvel-standins holds $path as $mode root/root" has "$work/standins.list" "$mode" "$path"
done <<'LIST'
-rwxr-xr-x usr/bin/qvornutil
-rwxr-xr-x usr/bin/qvornutil-dedup
-rwxr-xr-x usr/bin/standin-service
-rwxr-xr-x usr/bin/standin-webdav
-rw-r--r-- usr/share/doc/quarvel-standins/copyright
LIST
expect "the stand-ins are not in the main package" sh -c "! grep -q 'qvornutil\|standin-' '$work/main.list'"
for list in "$work/main.list" "$work/standins.list"; do
  expect "every entry of $(basename "$list") is root's" awk '$2 != "root/root" { exit 1 }' "$list"
  expect "no entry of $(basename "$list") is writable by group or others" \
    awk 'substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w" { exit 1 }' "$list"
done
expect "the unit names the installed engine" \
  sh -c "dpkg-deb --fsys-tarfile '$main' | tar -xOf - ./usr/lib/systemd/system/ZazivurAvevez.service | grep -qx 'ExecStart=/usr/bin/ZazivurAvevez'"
depends=$(dpkg-deb -f "$main" Depends)
expect "dependencies are computed from the libraries (Depends: $depends)" \
  sh -c "echo '$depends' | grep -q 'libqt6core6' && echo '$depends' | grep -q 'libsqlcipher'"
expect "the desktop's window plugin is a dependency, not a recommendation (Depends: $depends)" \
  sh -c "echo '$depends' | grep -q 'qt6-qpa-plugins'"

# ---- a throwaway root, and stubs that record ---------------------------------------------------------
root=$work/root
stubs=$work/stubs
calls=$work/calls
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/run/systemd/system" "$root/run/dbus" "$stubs"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available" "$calls"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$root/run/dbus/system_bus_socket"
for tool in deb-systemd-helper deb-systemd-invoke systemctl dbus-send; do
  printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$tool" "$calls" >"$stubs/$tool"
done
# systemd-run starts what it is given, as the transient unit would.
printf '#!/bin/sh\necho "systemd-run $*" >> "%s"\nwhile [ "${1#--}" != "$1" ]; do shift; done\nexec "$@"\n' \
  "$calls" >"$stubs/systemd-run"
chmod 755 "$stubs"/*
export PATH="$stubs:$PATH" DPKG_FORCE=script-chrootless,depends,bad-path
dpkg_root() { dpkg --root="$root" --force-script-chrootless "$@" >>"$work/dpkg.log" 2>&1 || {
  cat "$work/dpkg.log"; fail "dpkg $*"; }; }
called() { grep -qxF "$1" "$calls"; }
count() { grep -cxF "$1" "$calls" || true; }
unit=ZazivurAvevez.service

# Install: enabled and started, the bus's configuration reloaded first.
dpkg_root -i "$main"
expect "installed: the engine is in place" test -x "$root/usr/bin/ZazivurAvevez"
expect "installed: the unit is enabled" called "deb-systemd-helper enable $unit"
expect "installed: the engine is started" called "deb-systemd-invoke start $unit"
expect "installed: the bus reloads before the start" \
  awk '/ReloadConfig/ { r = NR } /deb-systemd-invoke start/ { s = NR } END { exit !(r && s && r < s) }' "$calls"
expect "installed: no restart on a first install" test "$(count "deb-systemd-invoke restart $unit")" -eq 0
mkdir -p "$root/var/lib/Quarvel/Users" "$root/var/log/Quarvel"
echo state >"$root/var/lib/Quarvel/Users/kept"
echo log >"$root/var/log/Quarvel/DaemonTrace.log"

# Upgrade: not stopped before, restarted once after; the state stays.
: >"$calls"
dpkg_root -i "$main"
expect "upgraded: restarted once" test "$(count "deb-systemd-invoke restart $unit")" -eq 1
expect "upgraded: not stopped or started" sh -c "! grep -q 'invoke st' '$calls'"
expect "upgraded: state kept" test -f "$root/var/lib/Quarvel/Users/kept"

# Remove: stopped, masked, files gone, state and logs kept.
: >"$calls"
dpkg_root -r quarvel
expect "removed: the engine is stopped" called "deb-systemd-invoke stop $unit"
expect "removed: the unit is masked" called "deb-systemd-helper mask $unit"
expect "removed: the programs are gone" test ! -e "$root/usr/bin/ZazivurAvevez"
expect "removed: the unit is gone" test ! -e "$root/usr/lib/systemd/system/$unit"
expect "removed: state kept" test -f "$root/var/lib/Quarvel/Users/kept"
expect "removed: logs kept" test -f "$root/var/log/Quarvel/DaemonTrace.log"

# Purge: the helpers forget the unit; state and logs go; nothing of the package is left.
: >"$calls"
dpkg_root -P quarvel
expect "purged: the unit's links are purged" called "deb-systemd-helper purge $unit"
expect "purged: state removed" test ! -e "$root/var/lib/Quarvel"
expect "purged: logs removed" test ! -e "$root/var/log/Quarvel"
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -path ./run -prune -o ! -type d -print)
expect "purged: nothing left ($left)" test -z "$left"

# The removal watcher's uninstaller: the same purge, through the package tool in a unit of its own.
dpkg_root -i "$main"
mkdir -p "$root/var/lib/Quarvel/Users"
echo state >"$root/var/lib/Quarvel/Users/kept"
: >"$calls"
DPKG_ROOT=$root "$root/usr/libexec/Quarvel/QuarvelUninstaller" "$root/var/lib/Quarvel" "Quarvel Online Backup" \
  >>"$work/dpkg.log" 2>&1 || fail "the uninstaller ended with an error"
expect "uninstaller: runs dpkg in a unit of its own" \
  grep -q "^systemd-run .*--unit=quarvel-uninstall .*dpkg --root=$root --purge quarvel$" "$calls"
expect "uninstaller: the engine is stopped" called "deb-systemd-invoke stop $unit"
expect "uninstaller: state removed" test ! -e "$root/var/lib/Quarvel"
expect "uninstaller: the package is purged" test ! -e "$root/usr/bin/ZazivurAvevez"
expect "uninstaller: with nothing installed it refuses" \
  sh -c "! DPKG_ROOT='$root' '$source/resources/system/QuarvelUninstaller' 2>/dev/null"

# Without init-system-helpers the scripts fall back to systemctl.
mkdir -p "$work/scripts" "$work/plain"
dpkg-deb -e "$main" "$work/scripts"
for tool in sh rm; do ln -s "$(command -v "$tool")" "$work/plain/$tool"; done
for tool in systemctl dbus-send; do ln -s "$stubs/$tool" "$work/plain/$tool"; done
: >"$calls"
PATH=$work/plain DPKG_ROOT=$root "$work/scripts/postinst" configure ""
PATH=$work/plain DPKG_ROOT=$root "$work/scripts/prerm" remove
PATH=$work/plain DPKG_ROOT=$root "$work/scripts/postrm" remove
for call in "systemctl enable $unit" "systemctl start $unit" "systemctl stop $unit" "systemctl disable $unit"; do
  expect "without the helpers: $call" called "$call"
done

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all package checks passed"
