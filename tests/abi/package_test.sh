#!/usr/bin/env bash
# package_test.sh DIR CONSUMER_DIR: holds what dpkg-buildpackage left in DIR
# (the .dsc, the .changes and the packages of one architecture) to what an
# archive expects: lintian --pedantic reports no error and no warning (its
# information tags are shown); the library and the development package are
# Multi-Arch: same, the program Multi-Arch: foreign; the library lies in the
# multiarch directory with its symbols file and the ldconfig trigger;
# binaries are stripped, their debug symbols in the -dbgsym packages, the
# program without a run path; quorlan.pc names /usr; nothing lies under
# /usr/local. Then it unpacks them into a private root, runs the program with
# the library package alone, and builds and runs a small C program against
# the development package (native packages only).
set -euo pipefail
dir=$1 consumer=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'echo "package_test: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
fail() { echo "FAIL: $*" >&2; exit 1; }
found() { echo "$dir"/$1; }
changes=$(found 'quorlan_*.changes') dsc=$(found 'quorlan_*.dsc')
lib=$(found 'libquorlan1_*.deb') dev=$(found 'libquorlan-dev_*.deb') tool=$(found 'quorlan_*.deb')
debs=("$lib" "$dev" "$tool" "$(found 'libquorlan1-dbgsym_*.deb')" "$(found 'quorlan-dbgsym_*.deb')")
for f in "$changes" "$dsc" "${debs[@]}"; do
  [ -f "$f" ] || fail "missing (one of each in $dir): ${f##*/}"
done
arch=$(dpkg-deb -f "$lib" Architecture)
triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH)

status=0
lintian --pedantic --display-info --fail-on error,warning "$dsc" "$changes" "${debs[@]}" >"$work/lintian.txt" 2>&1 ||
  status=$?
grep -v 'running with root privileges' "$work/lintian.txt" || true
[ $status -eq 0 ] || fail "lintian reports errors or warnings"

for d in "${debs[@]}"; do
  name=$(dpkg-deb -f "$d" Package)
  echo "$name: Multi-Arch: $(dpkg-deb -f "$d" Multi-Arch); Depends: $(dpkg-deb -f "$d" Depends)"
  ! dpkg-deb -c "$d" | grep -q ' \./usr/local/' || fail "$name: files under /usr/local"
done
for pkg in "$lib" "$dev"; do
  [ "$(dpkg-deb -f "$pkg" Multi-Arch)" = same ] || fail "${pkg##*/}: not Multi-Arch: same"
done
[ "$(dpkg-deb -f "$tool" Multi-Arch)" = foreign ] || fail "quorlan: not Multi-Arch: foreign"
dpkg-deb -f "$tool" Recommends | grep -q snmptrapd || fail "quorlan: no Recommends of the demonstration's programs"
dpkg-deb -f "$tool" Depends | grep -qF 'libquorlan1 (>= ' || fail "quorlan: no computed dependency on libquorlan1"

ctrl=$work/ctrl
dpkg-deb -e "$lib" "$ctrl"
grep -qx 'activate-noawait ldconfig' "$ctrl/triggers" || fail "libquorlan1: no ldconfig trigger"
[ ! -e "$ctrl/postinst" ] && [ ! -e "$ctrl/postrm" ] || fail "libquorlan1: maintainer scripts"
grep -q '^ read_conf@QUORLAN_1 ' "$ctrl/symbols" || fail "libquorlan1: symbols file lacks read_conf"

root=$work/root
for d in "$lib" "$tool" "$dev"; do dpkg-deb -x "$d" "$root"; done
libdir=$root/usr/lib/$triplet
[ -e "$libdir/libquorlan.so.1" ] || fail "library not in /usr/lib/$triplet"
[ -x "$libdir/quorlan/mail-sender" ] || fail "libquorlan1: no mail sender in /usr/lib/$triplet/quorlan"
for elf in "$libdir/libquorlan.so.1" "$libdir/quorlan/mail-sender" "$root/usr/bin/quorlan"; do
  ! file -L "$elf" | grep -q 'not stripped' || fail "${elf#"$root"} is not stripped"
done
! readelf -d "$root/usr/bin/quorlan" | grep -Eq '\((RUNPATH|RPATH)\)' || fail "/usr/bin/quorlan has a run path"
grep -qx 'prefix=/usr' "$libdir/pkgconfig/quorlan.pc" || fail "quorlan.pc: prefix is not /usr"
for name in read_conf write_conf; do
  [ -e "$root/usr/share/man/man3/$name.3.gz" ] || fail "libquorlan-dev: no manual page of $name"
done
[ "$arch" = "$(dpkg --print-architecture)" ] || { echo "packages of $arch: checked, not run"; exit 0; }

LD_LIBRARY_PATH=$libdir "$root/usr/bin/quorlan" --version
# The development package's own pkg-config file, its paths moved under the
# private root.
sed "s|^prefix=/usr|prefix=$root/usr|" "$libdir/pkgconfig/quorlan.pc" >"$work/quorlan.pc"
cc -std=c11 -Wall -Werror -o "$work/consumer" "$consumer/main.c" \
  $(PKG_CONFIG_PATH=$work pkg-config --cflags --libs quorlan)
LD_LIBRARY_PATH=$libdir "$work/consumer" "$work/test.cnf"
echo "packages: lintian clean, unpacked into a private root, development package usable"
