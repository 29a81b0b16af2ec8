#!/usr/bin/env bash
# check-layering on small trees: each case writes a few files under a README
# holding a two-row table and expects an exit status and a message.
. "$(dirname "$0")/../support/check_cases.sh"

# tree NAME TABLE-ROWS FILE=TEXT...: a tree of its own under $work.
tree() {
  local dir=$work/$1 rows=$2
  shift 2
  mkdir -p "$dir/include/quorlan"
  printf '# t\n\n## Layering\n\n| Folder | May include |\n|---|---|\n%b\n## Next\n\n| `conf/` | `*` |\n' \
    "$rows" >"$dir/README.md"
  add_files "$dir" "$@"
  echo "$dir"
}

rows='| `base/` | nothing of ours |\n| `conf/` | `base/` |\n| `sys/` | `base/` `conf/` |\n'

expect sound 0 "" "$(tree sound "$rows" \
  'base/io.h=int f();' 'conf/a.cpp=#include "base/io.h"\n#include "conf/a.h"' 'conf/a.h=' \
  'sys/b.cpp=#include "conf/a.h"\n#include "quorlan/export.h"\n#include <stdio.h>' \
  'include/quorlan/export.h=')"

expect upward_edge 1 'conf/a.cpp:2: conf/ may not include sys/b.h (sys/)' "$(tree upward "$rows" \
  'conf/a.cpp=#include "base/io.h"\n#include "sys/b.h"' 'base/io.h=' 'sys/b.h=')"

# A family's public header is its folder.
expect public_header 1 'conf/ may not include include/quorlan/sys.h (sys/)' "$(tree public "$rows" \
  'conf/a.cpp=  #  include "quorlan/sys.h"' 'include/quorlan/sys.h=')"

expect no_row 1 'folder serial/ has no row' "$(tree norow "$rows" \
  'serial/a.cpp=#include "base/io.h"' 'base/io.h=')"

expect not_in_tree 1 'conf/a.cpp:1: "base/gone.h" is no file of the tree' "$(tree gone "$rows" \
  'conf/a.cpp=#include "base/gone.h"')"

# Both edges allowed by the table, and still refused together.
expect cycle 1 'cycle: conf/ -> sys/ -> conf/' "$(tree cycle \
  '| `conf/` | `sys/` |\n| `sys/` | `conf/` |\n' \
  'conf/a.cpp=#include "sys/b.h"' 'sys/b.cpp=#include "conf/a.h"' 'sys/b.h=' 'conf/a.h=')"

# A build tree inside the checkout, named as CI names it, is not walked.
expect build_tree 0 "" "$(tree buildtree "$rows" \
  'build-ci/CMakeCache.txt=' 'build-ci/pkg/usr/include/quorlan/sys.h=#include "quorlan/gone.h"')"

expect no_table 2 'no layering table' "$(tree notable '' 'conf/a.cpp=')"

finish
