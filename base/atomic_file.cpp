#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/io.h"

namespace quorlan::base {

std::string dir_of(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string name_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool DirLock::lock(const std::string& dir) noexcept {
  fd_.reset(open_cloexec(dir.c_str(), O_RDONLY | O_DIRECTORY));
  if (!fd_) return false;
  while (::flock(fd_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      int saved = errno;
      fd_.reset();
      errno = saved;
      return false;
    }
  }
  return true;
}

namespace {

// Removes the temporary file unless it was committed; keeps errno intact.
struct TempGuard {
  const std::string& path;
  bool committed = false;
  ~TempGuard() {
    if (!committed) {
      int saved = errno;
      ::unlink(path.c_str());
      errno = saved;
    }
  }
};

}  // namespace

bool replace_file_in(const std::string& dir, const std::string& name, std::string_view content,
                     const struct stat* old, const ReplaceOptions& options) noexcept {
  try {
    const std::string temp =
        dir + "/" + (options.temp_path.empty() ? "." + name + ".tmp" : options.temp_path);
    const std::string path = dir + "/" + name;
    const mode_t mode = old ? (old->st_mode & 07777) : options.new_mode;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    unique_fd fd(open_cloexec(temp.c_str(), flags, mode));
    if (!fd && errno == EEXIST) {
      // A leftover of a writer that was killed: the caller holds the lock,
      // so nobody else is building this file now.
      ::unlink(temp.c_str());
      fd.reset(open_cloexec(temp.c_str(), flags, mode));
    }
    if (!fd) return false;
    TempGuard guard{temp};

    if (old) {
      // The umask may have narrowed the mode given to openat.
      if (::fchmod(fd.get(), mode) != 0) return false;
      // Only root can give a file away; for anybody else the owner is
      // already the caller, so a refusal changes nothing.
      if ((old->st_uid != ::geteuid() || old->st_gid != ::getegid()) &&
          ::fchown(fd.get(), old->st_uid, old->st_gid) != 0 && errno != EPERM)
        return false;
    }
    if (!write_all(fd.get(), content)) return false;
    if (::fsync(fd.get()) != 0) return false;
    if (::close(fd.release()) != 0) return false;
    if (::rename(temp.c_str(), path.c_str()) != 0) return false;
    guard.committed = true;
    return true;
  } catch (...) {
    errno = ENOMEM;
    return false;
  }
}

bool replace_file(const std::string& path, std::string_view content,
                  const ReplaceOptions& options) noexcept {
  try {
    struct stat old {};
    const bool existed = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    return replace_file_in(dir_of(path), name_of(path), content, existed ? &old : nullptr,
                           options);
  } catch (...) {
    errno = ENOMEM;
    return false;
  }
}

}  // namespace quorlan::base
