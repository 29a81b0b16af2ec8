#!/usr/bin/env bash
# package_test.sh BUILD_DIR CONSUMER_DIR CC TRIPLET [CFLAGS]: makes the Debian packages and
# holds them to what an archive expects: lintian reports no error; the
# library lies in the multiarch directory with its symbols file and the
# ldconfig trigger; binaries are stripped, their debug symbols are in the
# -dbgsym packages; nothing lies under /usr/local. Then it unpacks them into
# a private root, runs the program with the library package alone, and
# builds and runs a small C program against the development package.
set -euo pipefail
build=$1 consumer=$2 cc=$3 triplet=$4 extra=${5:-}
work=$(mktemp -d "$build/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null)
fail() { echo "$*"; exit 1; }
out=$work/out
lib=$(echo "$out"/libquorlan1_*.deb) dev=$(echo "$out"/libquorlan-dev_*.deb)
tool=$(echo "$out"/quorlan_*.deb)
for d in "$lib" "$dev" "$tool" "$out"/libquorlan1-dbgsym_*.ddeb "$out"/quorlan-dbgsym_*.ddeb; do
  [ -f "$d" ] || fail "missing package: ${d##*/}"
  echo "${d##*/}: depends: $(dpkg-deb -f "$d" Depends)"
  ! dpkg-deb -c "$d" | grep -q ' \./usr/local/' || fail "${d##*/}: files under /usr/local"
done

# lintian: errors fail, warnings are shown.
status=0
lintian --fail-on error "$out"/*.deb "$out"/*.ddeb >"$work/lintian.txt" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.txt" || true
[ $status -eq 0 ] || fail "lintian reports errors"

ctrl=$work/ctrl
dpkg-deb -e "$lib" "$ctrl"
grep -qx 'activate-noawait ldconfig' "$ctrl/triggers" || fail "libquorlan1: no ldconfig trigger"
[ ! -e "$ctrl/postinst" ] && [ ! -e "$ctrl/postrm" ] || fail "libquorlan1: maintainer scripts"
grep -q '^ read_conf@QUORLAN_1 ' "$ctrl/symbols" || fail "libquorlan1: symbols file lacks read_conf"
dpkg-deb -f "$tool" Recommends | grep -q snmptrapd || fail "quorlan: no Recommends of the demonstration's programs"
for dep in 'libquorlan1 (>= ' 'libstdc++6 (>= ' 'libgcc-s1 (>= '; do
  dpkg-deb -f "$tool" Depends | grep -qF "$dep" || fail "quorlan: no computed dependency $dep"
done

root=$work/root
for d in "$lib" "$tool"; do dpkg-deb -x "$d" "$root"; done
so=$root/usr/lib/$triplet/libquorlan.so.1
[ -e "$so" ] || fail "library not in /usr/lib/$triplet"
for elf in "$so" "$root/usr/bin/quorlan"; do
  ! file -L "$elf" | grep -q 'not stripped' || fail "${elf#"$root"} is not stripped"
done
[ -z "$(find "$root" -name '*.h')" ] || fail "headers in the runtime packages"
LD_LIBRARY_PATH=$root/usr/lib/$triplet "$root/usr/bin/quorlan" --help >/dev/null

dpkg-deb -x "$dev" "$root"
libdir=$root/usr/lib/$triplet
for name in read_conf write_conf; do
  [ -e "$root/usr/share/man/man3/$name.3.gz" ] || fail "libquorlan-dev: no manual page of $name"
done
PKG_CONFIG_PATH=$libdir/pkgconfig "$cc" $extra -std=c11 -Wall -Werror -o "$work/consumer" \
  "$consumer/main.c" $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs quorlan)
LD_LIBRARY_PATH=$libdir "$work/consumer" "$work/test.cnf"
echo "packages: lintian clean of errors, installed into a private root, development package usable"
