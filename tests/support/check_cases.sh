# The frame of a script check's own tests, sourced with the interpreter and
# the check as $1 and $2: each case builds a small tree under $work, runs
# the check on it and states the exit status and a line it must print.
set -euo pipefail
python=$1
check=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# add_files DIR FILE=TEXT...: writes each file (printf escapes) below DIR.
add_files() {
  local dir=$1 spec
  shift
  for spec in "$@"; do
    mkdir -p "$dir/$(dirname "${spec%%=*}")"
    printf '%b\n' "${spec#*=}" >"$dir/${spec%%=*}"
  done
}

# expect NAME STATUS MESSAGE DIR
expect() {
  local out status=0
  out=$("$python" "$check" "$4" 2>&1) || status=$?
  if [ "$status" != "$2" ] || ! grep -qF -- "$3" <<<"$out"; then
    echo "FAIL $1: status $status (want $2), output: $out (want: $3)"
    failures=$((failures + 1))
  fi
}

# finish: the verdict over all cases.
finish() {
  [ "$failures" = 0 ] || exit 1
  echo "all cases refused or passed as expected"
}
