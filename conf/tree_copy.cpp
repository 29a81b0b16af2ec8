// Copying and removing configuration trees: one file, a directory path, a
// whole tree. Nothing here knows about .cnf files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/io.h"
#include "base/messages.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "quorlan/conf.h"

namespace quorlan::conf {
namespace {

std::string join(const char* dir, const char* name) {
  std::string path(base::view(dir));
  path.append("/").append(base::view(name));
  return path;
}

bool is_dir(const std::string& path) noexcept {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names in a directory, "." and ".." left out, in the order the file
// system gives them. Taken in full before anything is done with them, so
// that a deep tree holds one descriptor at a time.
bool list_names(int dir_fd, std::vector<std::string>& names) {
  base::unique_fd copy(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return false;
  DIR* dir = ::fdopendir(copy.get());
  if (!dir) return false;
  copy.release();
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return true;
}

struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

// Links are followed, so a tree can lead back into itself: `on_path` holds
// the source and destination directories of the current path, and a source
// directory already among them is not entered again.
void copy_tree(const std::string& src, const std::string& dst, std::vector<DirId>& on_path) {
  ::createdir(dst.c_str(), 0777);
  base::unique_fd fd(base::open_cloexec(src.c_str(), O_RDONLY | O_DIRECTORY));
  if (!fd) return;
  const size_t depth = on_path.size();
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0) on_path.push_back({st.st_dev, st.st_ino});
  if (::stat(dst.c_str(), &st) == 0) on_path.push_back({st.st_dev, st.st_ino});
  std::vector<std::string> names;
  bool listed = list_names(fd.get(), names);
  fd.reset();
  if (listed) {
    for (const std::string& name : names) {
      const std::string from = src + "/" + name;
      if (::stat(from.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (std::find(on_path.begin(), on_path.end(), DirId{st.st_dev, st.st_ino}) !=
            on_path.end())
          continue;
        copy_tree(from, dst + "/" + name, on_path);
      } else if (S_ISREG(st.st_mode)) {
        ::copy_file(src.c_str(), dst.c_str(), name.c_str());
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

}  // namespace
}  // namespace quorlan::conf

using namespace quorlan;

extern "C" {

int copy_file(const char* src_dir, const char* dst_dir, const char* name) noexcept {
  try {
    const std::string src = conf::join(src_dir, name);
    struct stat st {};
    if (::stat(src.c_str(), &st) != 0) return 0;
    auto content = base::read_file(src.c_str());
    if (!content) return -1;
    // The directory lock serialises this with write_conf in the same
    // directory and guards the replacement's temporary file.
    base::DirLock lock;
    base::ReplaceOptions options;
    options.new_mode = 0666;
    if (!lock.lock(std::string(base::view(dst_dir))) ||
        !base::replace_file(conf::join(dst_dir, name), *content, options)) {
      base::say_error_writing_temporary();
      return -1;
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

int createdir(const char* path, unsigned int mode) noexcept {
  try {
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
      if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && !conf::is_dir(prefix)) break;
    }
  } catch (...) {
  }
  return 0;
}

int copy_files_dir(const char* src, const char* dst) noexcept {
  try {
    std::vector<conf::DirId> on_path;
    conf::copy_tree(std::string(base::view(src)), std::string(base::view(dst)), on_path);
  } catch (...) {
  }
  return 0;
}

int remove_files_dir(const char* dir) noexcept {
  try {
    base::unique_fd fd(base::open_cloexec(dir ? dir : "", O_RDONLY | O_DIRECTORY));
    if (!fd) return -1;
    if (!conf::remove_contents(fd.get())) return -1;
    fd.reset();
    ::rmdir(dir);
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
