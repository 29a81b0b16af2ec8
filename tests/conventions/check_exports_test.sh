#!/usr/bin/env bash
# check-exports on small trees: each case writes a public header and a
# source file and expects an exit status and a message.
. "$(dirname "$0")/../support/check_cases.sh"

# tree NAME HEADER-TEXT SOURCE-TEXT [FILE=TEXT...]: a tree of its own.
tree() {
  local dir=$work/$1
  mkdir -p "$dir/include/quorlan" "$dir/conf"
  printf '%b\n' "$2" >"$dir/include/quorlan/conf.h"
  printf '%b\n' "$3" >"$dir/conf/a.cpp"
  shift 3
  add_files "$dir" "$@"
  echo "$dir"
}

# What a public header holds besides exports: none of it needs the macro.
sound_header='#ifndef X\n#define X \\\n  1\nQUORLAN_BEGIN_DECLS\n/* int commented(void); */\nstruct passwd;\n'\
'typedef struct R { int (*f)(int); } R;\nQUORLAN_LAYOUT_ASSERT(sizeof(R) == 8, "R");\n'\
'static inline int twice(int a) { return 2 * a; }\nenum { kA = 1 };\n'\
'QUORLAN_API int f(int a,\n                int b) QUORLAN_NOEXCEPT;\nQUORLAN_API extern const R table;\n'\
'QUORLAN_API struct passwd* g(void);\nQUORLAN_END_DECLS\n#endif'

expect sound 0 "" "$(tree sound "$sound_header" 'extern "C" int f(int a, int b) noexcept { return a + b; }')"

expect function 1 'include/quorlan/conf.h:3: declaration without QUORLAN_API: int h(void)' \
  "$(tree function 'QUORLAN_BEGIN_DECLS\nQUORLAN_API int f(void);\nint h(void);' '')"

# A tag in the result type does not make a declaration a tag's.
expect struct_result 1 'conf.h:1: declaration without QUORLAN_API: struct passwd* g(void);' \
  "$(tree struct_result 'struct passwd* g(void);' '')"

expect object 1 'conf.h:2: declaration without QUORLAN_API: extern const int kCount;' \
  "$(tree object '#include <stdint.h>\nextern const int kCount;' '')"

expect definition 1 'conf/a.cpp:2: QUORLAN_API on a definition' \
  "$(tree definition 'QUORLAN_API int f(void);' '// QUORLAN_API in a comment is fine\nQUORLAN_API int f(void) { return 0; }')"

# A build tree inside the checkout holds copies, not sources.
expect build_tree 0 "" "$(tree build_tree 'QUORLAN_API int f(void);' '' \
  'out/CMakeCache.txt=' 'out/include/quorlan/conf.h=int f(void);' 'out/x.cpp=QUORLAN_API int f(void) {}')"

finish
