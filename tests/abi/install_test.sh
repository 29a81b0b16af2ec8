#!/usr/bin/env bash
# install_test.sh BUILD_DIR CONSUMER_DIR CC [CFLAGS]: installs the build
# twice. Into a staging root (DESTDIR) under /usr, as a package build does:
# nothing lands outside the prefix, the pkg-config file names /usr and the
# program has no run path. Then, stripped, into a prefix of its own, as a
# hand install does: the program starts there without a loader path, man
# finds the pages of section 3, the pkg-config file names that prefix, and a
# small C program builds against it with pkg-config and with find_package
# and runs. CFLAGS carries the sanitizer flags of a sanitized build.
set -euo pipefail
build=$1 consumer=$2 cc=$3 extra=${4:-}
work=$(mktemp -d "$build/install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
pc_prefix() { sed -n 's/^prefix=//p' "$(find "$1" -name quorlan.pc)"; }

stage=$work/stage
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
outside=$(cd "$stage" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
[ "$(pc_prefix "$stage")" = /usr ] || fail "quorlan.pc under DESTDIR: prefix $(pc_prefix "$stage")"
! readelf -d "$stage/usr/bin/quorlan" | grep -Eq '\((RUNPATH|RPATH)\)' || fail "/usr/bin/quorlan has a run path"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
[ "$(pc_prefix "$prefix")" = "$prefix" ] || fail "quorlan.pc: prefix $(pc_prefix "$prefix"), not $prefix"
so=$(find "$prefix" -name 'libquorlan.so.*.*')
libdir=$(dirname "$so")
! file -L "$so" | grep -q 'not stripped' || fail "--strip left the library unstripped"

# The program finds the library by its run path, wherever the tree lies.
"$prefix/bin/quorlan" --help >/dev/null
# man 3 finds a family's page and every function linked to it.
for name in read_conf write_conf; do
  page=$(MANPATH=$prefix/share/man man -w 3 "$name")
  [ -r "$page" ] || fail "man 3 $name: no page"
done
export LD_LIBRARY_PATH=$libdir

# pkg-config
export PKG_CONFIG_PATH=$libdir/pkgconfig
"$cc" $extra -std=c11 -Wall -Werror -o "$work/with-pkgconfig" "$consumer/main.c" \
  $(pkg-config --cflags --libs quorlan)
"$work/with-pkgconfig" "$work/pc.cnf"

# find_package
cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$extra" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer" "$work/cmake.cnf"
echo "installed tree serves pkg-config and find_package; stripped: $(stat -c %s "$so") bytes"
