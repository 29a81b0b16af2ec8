// Whole-file replacement that never leaves a short, empty or mixed file, and
// the lock that serialises read-modify-write cycles of one directory.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace quorlan::base {

std::string dir_of(std::string_view path);   // "." for a bare name
std::string name_of(std::string_view path);  // the last component

// Exclusive flock on a directory, held for one read-modify-write cycle of a
// file in it. Locking the directory leaves no lock file behind and works for
// files that do not exist yet; a lock on the file itself would die with the
// inode that rename replaces.
class DirLock {
 public:
  // Blocks until the lock is held; false (errno set) when the directory
  // cannot be opened.
  bool lock(const std::string& dir) noexcept;
  bool held() const noexcept { return static_cast<bool>(fd_); }
  int fd() const noexcept { return fd_.get(); }

 private:
  unique_fd fd_;  // closing releases the lock
};

struct ReplaceOptions {
  // Name of the file the new content is built in, in the same directory.
  // Empty: ".<name>.tmp". The caller must hold the DirLock of the directory:
  // an existing file of that name is then an orphan of a writer that died,
  // and is removed.
  std::string temp_path;
  // Mode of a file that does not exist yet; the process umask applies.
  mode_t new_mode = 0666;
};

// Writes `content` to a temporary file in the same directory (O_EXCL, same
// mode and owner as the old file), flushes and fsyncs it and renames it over
// `path`. On failure returns false with errno set, removes the temporary
// file and leaves `path` exactly as it was.
bool replace_file(const std::string& path, std::string_view content,
                  const ReplaceOptions& options = {}) noexcept;

// The same for file `name` of directory `dir`, for a caller that already
// knows the old file's status: `old` null means the file does not exist yet.
bool replace_file_in(const std::string& dir, const std::string& name, std::string_view content,
                     const struct stat* old, const ReplaceOptions& options = {}) noexcept;

}  // namespace quorlan::base
