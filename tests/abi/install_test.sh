#!/usr/bin/env bash
# install_test.sh BUILD_DIR CONSUMER_DIR CC [CFLAGS]: installs the build
# into a temporary prefix and builds a small C program against it with
# pkg-config and with find_package, then runs both; the installed program
# starts without a loader path and man finds the pages of section 3. CFLAGS
# carries the sanitizer flags of a sanitized build.
set -euo pipefail
build=$1 consumer=$2 cc=$3 extra=${4:-}
prefix=$(mktemp -d "$build/install-test.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
# DESTDIR also catches files installed at fixed absolute places.
DESTDIR="$prefix" cmake --install "$build" --prefix /usr >/dev/null
libdir=$(dirname "$(find "$prefix/usr" -name 'libquorlan.so' | head -1)")

# The program finds the library by its run path, wherever the tree lies.
"$prefix/usr/bin/quorlan" --help >/dev/null
# man 3 finds a family's page and every function linked to it.
for name in read_conf write_conf; do
  page=$(MANPATH=$prefix/usr/share/man man -w 3 "$name")
  [ -r "$page" ] || { echo "man 3 $name: no page"; exit 1; }
done
export LD_LIBRARY_PATH=$libdir

# pkg-config
export PKG_CONFIG_PATH=$libdir/pkgconfig
"$cc" $extra -std=c11 -Wall -Werror -o "$prefix/with-pkgconfig" "$consumer/main.c" \
  $(pkg-config --cflags --libs quorlan)
"$prefix/with-pkgconfig" "$prefix/pc.cnf"

# find_package
cmake -S "$consumer" -B "$prefix/cmake-build" -DCMAKE_PREFIX_PATH="$prefix/usr" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$extra" >/dev/null
cmake --build "$prefix/cmake-build" >/dev/null
"$prefix/cmake-build/consumer" "$prefix/cmake.cnf"
echo "installed tree serves pkg-config and find_package"
