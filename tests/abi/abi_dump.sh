#!/usr/bin/env bash
# abi_dump.sh LIBRARY HEADERS_DIR OUT: writes LIBRARY's binary interface
# (abidw) to OUT: public types only, as the headers declare them, and no
# build paths (file names without directories), so that it does not depend
# on where the tree was built.
set -euo pipefail
abidw --headers-dir "$2" --drop-private-types --short-locs --no-comp-dir-path \
  --no-corpus-path --out-file "$3" "$1"
