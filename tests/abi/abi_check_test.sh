#!/usr/bin/env bash
# abi_check_test.sh FIXTURE_DIR CC: the interface check itself, on a small
# library changed in one way per case: what keeps programs working passes,
# what breaks them fails.
set -euo pipefail
fixture=$1 cc=$2
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build_variant() {  # CHANGE DIR
  mkdir -p "$2"
  "$cc" -g -O0 -shared -fPIC -DCHANGE="$1" -Wl,-soname,libfixture.so.1 \
    -o "$2/libfixture.so.1" "$fixture/fixture.c"
}
build_variant 0 "$work/base"
"$here/abi_dump.sh" "$work/base/libfixture.so.1" "$fixture" "$work/base.abi"

failures=0
# CHANGE  expected  what the change is
while read -r change want what; do
  build_variant "$change" "$work/v$change"
  if "$here/abi_check.sh" "$work/base.abi" "$work/v$change/libfixture.so.1" "$fixture" \
       >"$work/v$change.log" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "case '$what': expected $want, got $got"; cat "$work/v$change.log"
    failures=$((failures + 1))
  fi
done <<'CASES'
0 pass  unchanged
1 pass  function added
2 fail  parameter retyped
3 fail  function removed
4 fail  field inserted into a record
CASES
[ $failures -eq 0 ] && echo "interface check: compatible changes pass, breaking ones fail"
