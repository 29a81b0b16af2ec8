// Where the library's own programs are: "quorlan/" beside the shared
// library, so that an install into any prefix, and the build tree, find
// their own. The static archive the tests link names the build tree's
// directory instead (the code then sits in each test program).
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "notify/notify_internal.h"

namespace quorlan::notify {

// Defined by the one object that makes the library's kind (notify/linked/):
// null in the shared library, the build tree's directory in the archive.
extern const char* const kLinkedPrivateDir;

namespace {

const char kMarker = 0;  // an address inside the library

std::string find_private_dir() {
  if (kLinkedPrivateDir) return kLinkedPrivateDir;
  Dl_info info{};
  if (!::dladdr(&kMarker, &info) || !info.dli_fname) return {};
  // The loader's name for the library may be relative to the directory the
  // program started in; the program may change directory since.
  char resolved[PATH_MAX];
  if (!::realpath(info.dli_fname, resolved)) return {};
  std::string dir(resolved);
  size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return {};
  dir.resize(slash);
  return dir.append("/").append(kPrivateDirName);
}

}  // namespace

std::string private_dir() {
  static const std::string dir = find_private_dir();
  return dir;
}

}  // namespace quorlan::notify
