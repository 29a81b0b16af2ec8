#include "base/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

bool LockedDir::lock(const char* dir, Wait wait) noexcept {
  return lock(unique_fd(open_cloexec(dir, O_RDONLY | O_DIRECTORY)), wait);
}

namespace {

// Whether what reaches the file system open on `fd` survives a power cut:
// not on a file system that lives in memory. When that cannot be told, it
// is taken to survive, so the directory is synced.
bool keeps_across_power_cut(int fd) noexcept {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return type != TMPFS_MAGIC && type != RAMFS_MAGIC;
}

// A new lock file's mode: private to its owner, readable (so lockable,
// never writable) by the directory's group or others only when they may
// write the directory, and so replace its files, anyway: not in a sticky
// directory, where they may not.
void set_lock_file_mode(int fd, int dir_fd) noexcept {
  struct stat st {};
  mode_t mode = 0600;
  if (::fstat(dir_fd, &st) == 0 && !(st.st_mode & S_ISVTX)) {
    // Read access for the directory's group only once the file is the
    // group's: a failed change leaves the writer's own group out.
    if ((st.st_mode & S_IWGRP) && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0)
      mode |= 0040;
    if (st.st_mode & S_IWOTH) mode |= 0004;
  }
  // Set outright: the umask neither widens nor narrows it.
  (void)::fchmod(fd, mode);
}

// The directory's lock file, made by the first writer. Opened for reading,
// which is all flock needs; never through a link, and never waiting on
// whatever else may stand under the name. `refused`: the failure was not
// that nothing can be created in the directory.
int open_lock_file(int dir_fd, bool& refused) noexcept {
  refused = true;
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = ::openat(dir_fd, kLockFileName, flags);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno != ENOENT) return -1;
    fd = ::openat(dir_fd, kLockFileName, flags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      set_lock_file_mode(fd, dir_fd);
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) {
      refused = false;
      return -1;
    }
    // Another writer made it meanwhile: open that one.
  }
  errno = EAGAIN;
  return -1;
}

}  // namespace

bool LockedDir::lock(unique_fd dir, Wait wait) noexcept {
  fd_ = std::move(dir);
  lock_.reset();
  refused_ = false;
  if (!fd_) return false;
  durable_ = keeps_across_power_cut(fd_.get());
  lock_.reset(open_lock_file(fd_.get(), refused_));
  const int op = wait == Wait::yes ? LOCK_EX : LOCK_EX | LOCK_NB;
  if (!lock_ || retry_eintr([&] { return ::flock(lock_.get(), op); }) != 0) {
    if (lock_) refused_ = true;
    int saved = errno;
    lock_.reset();
    fd_.reset();
    errno = saved;
    return false;
  }
  return true;
}

const struct stat* old_file_at(const LockedDir& dir, const char* name, struct stat& st) noexcept {
  return ::fstatat(dir.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) ? &st
                                                                                         : nullptr;
}

namespace {

// Removes the temporary file unless it was renamed; keeps errno intact.
struct TempGuard {
  int dir_fd;
  const char* name;
  bool renamed = false;
  ~TempGuard() {
    if (!renamed) {
      int saved = errno;
      ::unlinkat(dir_fd, name, 0);
      errno = saved;
    }
  }
};

int create_temp(int dir_fd, const char* temp, mode_t mode) noexcept {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(dir_fd, temp, flags, mode);
  if (fd < 0 && errno == EEXIST) {
    // Left by a writer that was killed: we hold the lock, so nobody else
    // is building this file now.
    if (::unlinkat(dir_fd, temp, 0) != 0) return -1;
    fd = ::openat(dir_fd, temp, flags, mode);
  }
  return fd;
}

// The old file's owner, group and mode, compared with what the new file
// really got: in a setgid directory it took the directory's group, and the
// umask may have narrowed its mode. The owner goes first, because changing
// the owner clears the set-id bits that the mode then sets again.
bool carry_over(int fd, const struct stat& old) noexcept {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  // Only root can give a file away; anybody else keeps the file as its
  // own, as a rewrite by that user would.
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM)
    return false;
  const mode_t want = old.st_mode & 07777;
  return (now.st_mode & 07777) == want || ::fchmod(fd, want) == 0;
}

bool write_pieces(int fd, std::span<const std::string_view> pieces) noexcept {
  while (!pieces.empty()) {
    iovec vec[64];
    size_t count = 0;
    for (; count < pieces.size() && count < std::size(vec); ++count)
      vec[count] = {const_cast<char*>(pieces[count].data()), pieces[count].size()};
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) total += vec[i].iov_len;
    const ssize_t n = retry_eintr([&] { return ::writev(fd, vec, static_cast<int>(count)); });
    if (n < 0) return false;
    if (static_cast<size_t>(n) < total) {
      // A short write: finish this batch piece by piece.
      size_t skip = static_cast<size_t>(n);
      for (size_t i = 0; i < count; ++i) {
        std::string_view p = pieces[i];
        if (skip >= p.size()) {
          skip -= p.size();
          continue;
        }
        if (!write_all(fd, p.substr(skip))) return false;
        skip = 0;
      }
    }
    pieces = pieces.subspan(count);
  }
  return true;
}

}  // namespace

bool replace_at(const LockedDir& dir, const char* name, std::span<const std::string_view> pieces,
                const struct stat* old, const ReplaceOptions& options) noexcept {
  char temp[NAME_MAX + 2];
  const size_t len = std::strlen(name);
  if (len + 2 > sizeof temp) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(temp, name, len);
  temp[len] = '+';
  temp[len + 1] = '\0';

  const int dir_fd = dir.fd();
  unique_fd fd(create_temp(
      dir_fd, temp, old ? (old->st_mode & 0777) : (options.new_mode & ~kNeverCreatedWritable)));
  if (!fd) return false;
  TempGuard guard{dir_fd, temp};
  if (old && !carry_over(fd.get(), *old)) return false;
  if (!write_pieces(fd.get(), pieces)) return false;
  if (::fsync(fd.get()) != 0) return false;
  if (::close(fd.release()) != 0) return false;
  if (::renameat(dir_fd, temp, dir_fd, name) != 0) return false;
  guard.renamed = true;
  // The rename itself reaches the disk with the directory: a failure here
  // means the new content, already in place, may not survive a power cut,
  // which the caller is told.
  return !dir.durable() || ::fsync(dir_fd) == 0;
}

}  // namespace quorlan::base
