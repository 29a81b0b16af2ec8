#include "tools/presence.h"

#include <fcntl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/unique_fd.h"
#include "quorlan/conf.h"
#include "quorlan/shm.h"
#include "tools/command.h"

namespace quorlan::tool::presence {
namespace {

// The errors of a look-up that mean "nothing there" rather than "there,
// but out of reach".
bool absent(int error) { return error == ENOENT || error == ENOTDIR; }

Problem unreadable(const std::string& what, int error) {
  return {kUsage, "cannot read " + what + ": " + std::strerror(error)};
}

// Why the regular file `path` cannot be read: nullopt when it can,
// `missing` (with the reason) when it is not there or not a file.
std::optional<Problem> check_file(const std::string& path, std::string& missing) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (!absent(errno)) return unreadable(path, errno);
    missing = std::strerror(errno);
    return Problem{kNotFound, {}};
  }
  if (!S_ISREG(st.st_mode)) {
    missing = "not a file";
    return Problem{kNotFound, {}};
  }
  // Opened, not only looked at: a file whose mode or owner keeps it from
  // us is an I/O error, never a file of built-in values.
  base::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return unreadable(path, errno);
  return std::nullopt;
}

// A directory whose files can be reached. Not there: kNotFound with the
// reason (and, when nothing is there, the command that makes a tree).
std::optional<Problem> check_dir(const std::string& dir, const std::string& what) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    const int error = errno;
    if (!absent(error)) return unreadable(what, error);
    return Problem{kNotFound, std::string(" (") + std::strerror(error) +
                                  "); 'quorlan conf defaults " + shell_word(dir) +
                                  "' writes the factory tree"};
  }
  if (!S_ISDIR(st.st_mode)) return Problem{kNotFound, " (not a directory)"};
  if (::faccessat(AT_FDCWD, dir.c_str(), X_OK, AT_EACCESS) != 0) return unreadable(what, errno);
  return std::nullopt;
}

std::string database_key() {
  char key[16];
  std::snprintf(key, sizeof key, "0x%08X", QUORLAN_CFG_SHM_KEY);
  return key;
}

std::optional<Problem> segment(int& id) {
  id = ::shmget(static_cast<key_t>(QUORLAN_CFG_SHM_KEY), 0, 0);
  if (id >= 0) return std::nullopt;
  const int error = errno;
  if (error == ENOENT)
    return Problem{kNotFound, "no shared database (no segment with key " + database_key() + ": " +
                                  std::strerror(error) + "); 'quorlan shm create' makes it"};
  return unreadable("the shared database (segment key " + database_key() + ")", error);
}

}  // namespace

std::string shell_word(const std::string& path) {
  bool plain = !path.empty();
  for (char c : path)
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._+-,:=@%", c));
  if (plain) return path;
  std::string out = "'";
  for (char c : path) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

int refuse(const Problem& problem) { return fail(problem.code, problem.message); }

std::string conf_command(const std::string& root) {
  if (root == QUORLAN_CNF_ROOT) return "quorlan conf";
  return "quorlan conf --root " + shell_word(root);
}

std::optional<Problem> tree(const std::string& root) {
  auto problem = check_dir(root, "the configuration tree at " + root);
  if (problem && problem->code == kNotFound)
    problem->message = "no configuration tree at " + root + problem->message;
  return problem;
}

std::optional<Problem> directory(const std::string& dir, const std::string& file) {
  auto problem = check_dir(dir, "the directory " + dir + " of " + file);
  if (problem && problem->code == kNotFound)
    problem->message = "no directory " + dir + " for " + file;
  return problem;
}

std::optional<Problem> tree_file(const std::string& root, const std::string& path,
                                 const std::string& what, const std::string& makes_it) {
  if (auto problem = tree(root)) return problem;
  std::string missing;
  auto problem = check_file(path, missing);
  if (!problem || problem->code != kNotFound) return problem;
  problem->message = "no " + what + " in the configuration tree at " + root + ": " + path + " (" +
                     missing + "); " +
                     (makes_it.empty() ? "'quorlan conf defaults NEWDIR --ports N' writes the "
                                         "system, network and port 0 to N files of a new tree"
                                       : makes_it);
  return problem;
}

std::optional<Problem> file(const std::string& path) {
  std::string missing;
  auto problem = check_file(path, missing);
  if (!problem || problem->code != kNotFound) return problem;
  problem->message = "no file " + path + " (" + missing + ")";
  // `conf set` makes a file only in a directory that is there.
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
  struct stat st {};
  if (missing != "not a file" && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    problem->message += "; 'quorlan conf set " + shell_word(path) + " KEY VALUE' creates it";
  return problem;
}

std::optional<Problem> readable_if_there(const std::string& path) {
  std::string missing;
  auto problem = check_file(path, missing);
  if (problem && problem->code == kNotFound) return std::nullopt;
  return problem;
}

std::optional<Problem> database_segment() {
  int id = -1;
  return segment(id);
}

std::optional<Problem> attach_database() {
  int id = -1;
  if (auto problem = segment(id)) return problem;
  errno = 0;
  if (shm_init(-1) >= 0 && db_get_cfg()) return std::nullopt;
  // A refused system call leaves its reason; a header without its magic
  // word leaves none.
  if (errno != 0)
    return unreadable("the shared database (segment key " + database_key() + ")", errno);
  return Problem{kNotFound,
                 "the shared database's header is not complete (being made, or left half made: "
                 "'quorlan shm destroy' removes it)"};
}

}  // namespace quorlan::tool::presence
