/*
 * Looks for a directory, a file or the shared segment and turns its absence into a message with
 * the path or key, the system's reason and a command that helps. The file checks share problem(),
 * whose empty string means usable, while the public functions report the same thing as nullopt.
 * Nothing is created or opened, so an answer holds only for the moment of the call.
 */
#include "tools/presence.h"

#include <sys/shm.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quorlan/shm.h"

namespace quorlan::tool::presence {
namespace {

// The reason `path` cannot be used as a `want` (S_IFDIR or S_IFREG), or "".
std::string problem(const std::string& path, mode_t want) {
  struct stat st {};
  // stat follows symbolic links, so a link to a directory passes as a directory.
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if ((st.st_mode & S_IFMT) != want) return want == S_IFDIR ? "not a directory" : "not a file";
  return {};
}

}  // namespace

std::optional<std::string> missing_tree(const std::string& root) {
  const std::string why = problem(root, S_IFDIR);
  if (why.empty()) return std::nullopt;
  return "no configuration tree at " + root + " (" + why + "); 'quorlan conf defaults " + root +
         "' writes the factory tree";
}

std::optional<std::string> missing_tree_file(const std::string& root, const std::string& path,
                                             const std::string& what) {
  // The root is tested first; with the whole tree absent, the message should name the tree rather
  // than one file in it.
  if (auto tree = missing_tree(root)) return tree;
  const std::string why = problem(path, S_IFREG);
  if (why.empty()) return std::nullopt;
  return "no " + what + " in the configuration tree at " + root + ": " + path + " (" + why +
         "); 'quorlan conf defaults DIR --ports N' writes the system, network and port 0 to N "
         "files of a new tree";
}

std::optional<std::string> missing_file(const std::string& path) {
  const std::string why = problem(path, S_IFREG);
  if (why.empty()) return std::nullopt;
  return "no file " + path + " (" + why + "); 'quorlan conf set " + path + " KEY VALUE' creates it";
}

std::optional<std::string> missing_database() {
  // Size 0 and no IPC_CREAT make this a pure lookup that never creates a segment.
  if (::shmget(static_cast<key_t>(QUORLAN_CFG_SHM_KEY), 0, 0) >= 0) return std::nullopt;
  char key[16];
  std::snprintf(key, sizeof key, "0x%08X", QUORLAN_CFG_SHM_KEY);
  return std::string("no shared database (no segment with key ") + key + ": " +
         std::strerror(errno) + "); 'quorlan shm create' makes it";
}

}  // namespace quorlan::tool::presence
