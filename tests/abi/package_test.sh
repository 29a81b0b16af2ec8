#!/usr/bin/env bash
# package_test.sh BUILD_DIR CONSUMER_DIR CC [CFLAGS]: makes the three Debian packages,
# unpacks them into a private root, and builds and runs a small C program
# against the installed development package; the program of the tool
# package runs with the library package alone.
set -euo pipefail
build=$1 consumer=$2 cc=$3 extra=${4:-}
work=$(mktemp -d "$build/package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null)
shopt -s nullglob
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 3 ] || { echo "expected three packages, got: ${debs[*]##*/}"; exit 1; }
for d in "${debs[@]}"; do
  echo "${d##*/}: $(dpkg-deb -f "$d" Package) depends: $(dpkg-deb -f "$d" Depends)"
done
root=$work/root
lib=$work/out/libquorlan1_*.deb dev=$work/out/libquorlan-dev_*.deb tool=$work/out/quorlan_*.deb
dpkg-deb -x $lib "$root"
dpkg-deb -x $tool "$root"
[ -z "$(find "$root" -name '*.h')" ] || { echo "headers in the runtime packages"; exit 1; }
LD_LIBRARY_PATH=$(dirname "$(find "$root" -name 'libquorlan.so.1')") "$root/usr/bin/quorlan" --help >/dev/null
dpkg-deb -x $dev "$root"
libdir=$(dirname "$(find "$root" -name 'libquorlan.so' | head -1)")
PKG_CONFIG_PATH=$libdir/pkgconfig "$cc" $extra -std=c11 -Wall -Werror -o "$work/consumer" \
  "$consumer/main.c" $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs quorlan)
LD_LIBRARY_PATH=$libdir "$work/consumer" "$work/test.cnf"
echo "packages: three built, installed into a private root, development package usable"
