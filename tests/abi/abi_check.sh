#!/usr/bin/env bash
# abi_check.sh BASELINE LIBRARY HEADERS_DIR: compares LIBRARY with the
# binary interface recorded in BASELINE (scripts/abi-update writes it) and
# fails on any change that can break a program built against the baseline:
# a removed or retyped function or object, a changed record layout. Added
# functions and objects keep such programs working and pass.
set -uo pipefail
baseline=$1 library=$2 headers=$3
# abidiff's status is a bit set: 1 error, 2 usage error, 4 a change, 8 an
# incompatible change. Only a removed symbol sets 8: a retyped parameter
# or a moved field sets 4 alone, so with additions left out of the report
# any change fails.
abidiff --no-added-syms --headers-dir2 "$headers" --drop-private-types "$baseline" "$library"
status=$?
if (( status & 3 )); then
  echo "abidiff could not compare (status $status)"
  exit 1
fi
if (( status )); then
  echo "incompatible change of the binary interface against $baseline."
  echo "A deliberate change bumps the SONAME and runs scripts/abi-update in the same commit."
  exit 1
fi
echo "binary interface compatible with $baseline"
