// Copying and removing configuration trees: one file, a directory path, a
// whole tree. Nothing here knows about .cnf files. Trees are walked through
// directory descriptors, so their depth is not bounded by a path length.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/c_edge.h"
#include "base/io.h"
#include "base/messages.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "base/whole_file.h"
#include "quorlan/conf.h"

namespace quorlan::conf {
namespace {

// The directories a tree copy makes: 0777 less the umask, and never
// writable by group or others.
constexpr mode_t kNewDirMode = 0777 & ~base::kNeverCreatedWritable;

bool is_dir(const std::string& path) noexcept {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

base::unique_fd open_dir_at(int at, const char* name) noexcept {
  return base::unique_fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// copy_file between two open directories. The copy replaces the old file
// atomically under the destination's lock, which serialises it with
// write_conf there; an old file's owner and mode stay, as a rewrite in
// place would keep them.
int copy_file_at(int src_dir, int dst_dir, const char* name) noexcept {
  base::WholeFile content;
  switch (content.read_at(src_dir, name)) {
    case base::ReadStatus::missing: return 0;
    case base::ReadStatus::failed: return -1;
    case base::ReadStatus::ok: break;
  }
  // A descriptor of its own: its lock ends when the copy is done.
  base::LockedDir lock;
  if (!lock.lock(open_dir_at(dst_dir, "."))) {
    if (lock.refused())
      base::say_error_locking(name);
    else
      base::say_error_writing_temporary();
    return -1;
  }
  struct stat st {};
  if (!base::replace_at(lock, name, content.text(), base::old_file_at(lock, name, st))) {
    base::say_error_writing_temporary();
    return -1;
  }
  return 0;
}

// The names in a directory, "." and ".." left out, in the order the file
// system gives them. Taken in full before anything is done with them, so
// that a deep tree holds one descriptor at a time.
bool list_names(int dir_fd, std::vector<std::string>& names) {
  base::unique_fd copy(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return false;
  // Closed however the listing ends: a name that cannot be stored throws.
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(copy.get()), ::closedir);
  if (!dir) return false;
  copy.release();
  ::rewinddir(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return true;
}

struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

// Copies the tree open on `src` into the directory open on `dst`, through
// the descriptors alone, so no path grows with the depth. Links are
// followed, so a tree can lead back into itself: `on_path` holds the source
// and destination directories of the current branch, and a source directory
// already among them is not entered again.
void copy_tree(int src, int dst, std::vector<DirId>& on_path) {
  const size_t depth = on_path.size();
  struct stat st {};
  if (::fstat(src, &st) == 0) on_path.push_back({st.st_dev, st.st_ino});
  if (::fstat(dst, &st) == 0) on_path.push_back({st.st_dev, st.st_ino});
  std::vector<std::string> names;
  if (list_names(src, names)) {
    for (const std::string& name : names) {
      // Each directory's lock belongs to its own writers.
      if (name == base::kLockFileName) continue;
      if (::fstatat(src, name.c_str(), &st, 0) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (std::find(on_path.begin(), on_path.end(), DirId{st.st_dev, st.st_ino}) != on_path.end())
          continue;
        if (::mkdirat(dst, name.c_str(), kNewDirMode) != 0 && errno != EEXIST) continue;
        base::unique_fd from = open_dir_at(src, name.c_str());
        base::unique_fd to = open_dir_at(dst, name.c_str());
        if (from && to) copy_tree(from.get(), to.get(), on_path);
      } else if (S_ISREG(st.st_mode)) {
        copy_file_at(src, dst, name.c_str());
      }
    }
  }
  on_path.resize(depth);
}

// Empties the directory open on `fd` without following any link: entries
// are examined and removed relative to their directory's descriptor, so a
// directory swapped for a link meanwhile is never entered.
bool remove_contents(int fd) {
  std::vector<std::string> names;
  if (!list_names(fd, names)) return false;
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      base::unique_fd child(
          ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // A subdirectory that cannot be emptied stays; the walk goes on.
      if (child && remove_contents(child.get())) ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else if (::unlinkat(fd, name.c_str(), 0) != 0) {
      return false;
    }
  }
  return true;
}

// Every missing directory of `path`, up to the first that cannot be made.
void make_dirs(const char* path, mode_t mode) {
  std::string_view rest = base::view(path);
  std::string prefix = rest.starts_with('/') ? "/" : "";
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty()) continue;  // doubled "/"
    if (!prefix.empty() && prefix != "/") prefix += '/';
    prefix += part;
    struct stat st {};
    if (::stat(prefix.c_str(), &st) == 0) continue;
    if (::mkdir(prefix.c_str(), mode) != 0 && !is_dir(prefix)) return;
  }
}

}  // namespace
}  // namespace quorlan::conf

using namespace quorlan;

extern "C" {

int copy_file(const char* src_dir, const char* dst_dir, const char* name) noexcept {
  if (!name) return 0;
  base::unique_fd src = conf::open_dir_at(AT_FDCWD, src_dir ? src_dir : "");
  if (!src) return 0;  // so the file does not exist either
  base::unique_fd dst = conf::open_dir_at(AT_FDCWD, dst_dir ? dst_dir : "");
  if (!dst) {
    // Only a file that exists is copied.
    struct stat st {};
    if (::fstatat(src.get(), name, &st, 0) != 0) return 0;
    base::say_error_writing_temporary();
    return -1;
  }
  return conf::copy_file_at(src.get(), dst.get(), name);
}

int createdir(const char* path, unsigned int mode) noexcept {
  return base::c_edge(0, [&] {
    conf::make_dirs(path, static_cast<mode_t>(mode));
    return 0;
  });
}

int copy_files_dir(const char* src, const char* dst) noexcept {
  return base::c_edge(0, [&] {
    conf::make_dirs(dst, conf::kNewDirMode);
    base::unique_fd from = conf::open_dir_at(AT_FDCWD, src ? src : "");
    base::unique_fd to = conf::open_dir_at(AT_FDCWD, dst ? dst : "");
    std::vector<conf::DirId> on_path;
    if (from && to) conf::copy_tree(from.get(), to.get(), on_path);
    return 0;
  });
}

int remove_files_dir(const char* dir) noexcept {
  return base::c_edge(-1, [&] {
    base::unique_fd fd = conf::open_dir_at(AT_FDCWD, dir ? dir : "");
    if (!fd) return -1;
    if (!conf::remove_contents(fd.get())) return -1;
    fd.reset();
    ::rmdir(dir);
    return 0;
  });
}

}  // extern "C"
