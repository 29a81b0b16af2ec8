#!/usr/bin/env bash
# hardening_test.sh READELF OBJDUMP FORTIFY CF_ENTRY LIB PROGRAM: the
# protections of the hardened build, read from the binaries themselves:
#   full RELRO (GNU_RELRO and BIND_NOW) in both, the program a PIE;
#   the stack protector's __stack_chk_fail among the library's imports;
#   fortified calls (__*_chk imports) when FORTIFY is 1;
#   an end-branch instruction (CF_ENTRY: endbr64, endbr32, or - where the
#   processor has none) at the entry of the library's exported functions.
set -euo pipefail
readelf=$1 objdump=$2 fortify=$3 cf_entry=$4 lib=$5 program=$6
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for elf in "$lib" "$program"; do
  name=${elf##*/}
  "$readelf" -lW "$elf" | grep -q 'GNU_RELRO' || fail "$name: no GNU_RELRO segment"
  "$readelf" -dW "$elf" | grep -Eq '\((FLAGS|FLAGS_1)\).*\b(BIND_NOW|NOW)\b' ||
    fail "$name: not bound at start (no BIND_NOW)"
done
"$readelf" -dW "$program" | grep -Eq '\(FLAGS_1\).*\bPIE\b' || fail "${program##*/}: not a PIE"

imports=$("$readelf" --dyn-syms -W "$lib" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}')
grep -qx '__stack_chk_fail' <<<"$imports" || fail "library: no stack protector (__stack_chk_fail)"
if [ "$fortify" = 1 ]; then
  chk=$(grep -E '^__[a-z_]+_chk$' <<<"$imports" | grep -vx '__stack_chk_fail' || true)
  if [ -n "$chk" ]; then echo "fortified: $(echo $chk)"; else fail "library: no fortified calls (__*_chk)"; fi
fi

if [ "$cf_entry" != - ]; then
  # The first instruction of every exported function.
  entries=$("$objdump" -d --no-show-raw-insn "$lib" | awk -v want="$(
    "$readelf" --dyn-syms -W "$lib" | awk '$4 == "FUNC" && $7 != "UND" {sub(/@.*/, "", $8); print $8}' |
      sort -u | paste -sd' ')" '
    BEGIN { n = split(want, w, " "); for (i = 1; i <= n; i++) exported[w[i]] = 1 }
    /^[0-9a-f]+ <.*>:$/ { s = $2; gsub(/[<>:]/, "", s); pending = (s in exported) ? s : ""; next }
    pending != "" && NF >= 2 { print pending, $2; pending = "" }')
  total=$(wc -l <<<"$entries")
  bare=$(awk -v e="$cf_entry" '$2 != e {print $1}' <<<"$entries")
  [ "$total" -gt 100 ] || fail "library: only $total exported functions found in the disassembly"
  if [ -z "$bare" ]; then
    echo "control flow: $total exported functions start with $cf_entry"
  else
    fail "library: exported functions without $cf_entry: $(echo $bare | head -c 300)"
  fi
fi
[ $failed -eq 0 ] && echo "hardened: ${lib##*/} and ${program##*/}"
exit $failed
