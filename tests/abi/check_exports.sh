#!/usr/bin/env bash
# check_exports.sh LIB MAP [NM]: the dynamic symbols LIB defines are exactly
# the global names of the version script MAP, nothing more, nothing less. NM
# is the build's own nm (a cross build's reads its target's objects).
set -euo pipefail
lib=$1 map=$2 nm=${3:-nm}
want=$(sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' "$map" | sort -u)
# Version nodes show up as absolute symbols; they are not exports.
have=$("$nm" -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | sed 's/@.*//' | sort -u)
if [ "$want" != "$have" ]; then
  echo "exported but not in the version script:"; comm -13 <(echo "$want") <(echo "$have")
  echo "in the version script but not exported:"; comm -23 <(echo "$want") <(echo "$have")
  exit 1
fi
echo "exports match: $(echo "$want" | wc -l) symbols"
