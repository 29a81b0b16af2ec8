# Sourced by every script here: the project's root and the one setting for
# parallelism. QUORLAN_JOBS (default: every core) is how many compile jobs and
# test processes a script runs at once.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${QUORLAN_JOBS:-$(nproc)}
case $jobs in
  ''|*[!0-9]*|0) echo "QUORLAN_JOBS must be a positive whole number, not '$jobs'" >&2; exit 2 ;;
esac
