// The one way every command reports a failure: a line on standard error.
#include <cstdio>
#include <string>

#include "tools/command.h"

namespace quorlan::tool {

int fail(int code, const std::string& text) {
  std::fprintf(stderr, "quorlan: %s\n", text.c_str());
  return code;
}

}  // namespace quorlan::tool
