// The account files' record lock for other programs, and the account-name
// rule every operation applies first.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "auth/auth_internal.h"
#include "base/io.h"

namespace quorlan::auth {
namespace {

// A name replaced this many times while we wait for its lock is given up.
constexpr int kMaxReopen = 64;

bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// How often a writer that waits looks again at another writer's lock.
constexpr long kRecordLockPollNs = 10'000'000;

// The record lock that other programs which edit the account files take:
// an exclusive lock on the whole file. Only a program that may write the
// file can hold an exclusive lock on it, and its lock is honoured: waited
// for, or (wait false) refused at once. A shared lock can be taken by
// anyone who may read the file (the password file is readable by all), so
// it says nothing of a writer: a reader's lock delays no writer, and the
// library's own writers are kept apart by the directory's lock anyway.
bool record_lock(int fd, bool wait) noexcept {
  for (;;) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (base::retry_eintr([&] { return ::fcntl(fd, F_OFD_SETLK, &fl); }) == 0) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    const int busy = errno;
    struct flock held {};
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &held) != 0) return false;
    if (held.l_type == F_RDLCK) return true;  // readers only: not a writer's lock
    if (held.l_type == F_UNLCK) continue;     // released meanwhile
    if (!wait) {
      errno = busy;
      return false;
    }
    const timespec pause{0, kRecordLockPollNs};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace

AccountState& account_state() noexcept {
  static AccountState state;
  return state;
}

bool valid_account_name(const char* name) noexcept {
  if (!name || !*name) return false;
  // The bound of 65 bytes keeps the scan short on an overlong text: 64 characters pass, and a
  // result of 65 means too long.
  size_t len = ::strnlen(name, kMaxNameLength + 1);
  if (len > kMaxNameLength) return false;
  if (name[0] == '-' || name[0] == '+' || name[0] == '.') return false;
  for (size_t i = 0; i < len; ++i) {
    char c = name[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-' || c == '@';
    if (!ok) return false;
  }
  return true;
}

bool AccountFile::open(const base::LockedDir& dir, const char* name, bool wait) noexcept {
  lock_refused_ = false;
  for (int attempt = 0; attempt < kMaxReopen; ++attempt) {
    fd_.reset(base::retry_eintr([&] { return ::openat(dir.fd(), name, O_RDWR | O_CLOEXEC); }));
    if (!fd_) return false;
    if (!record_lock(fd_.get(), wait)) {
      int saved = errno;
      lock_refused_ = true;
      fd_.reset();
      errno = saved;
      return false;
    }
    struct stat now {};
    if (::fstat(fd_.get(), &st_) != 0) return false;
    if (::fstatat(dir.fd(), name, &now, 0) == 0 && same_file(now, st_)) return true;
  }
  fd_.reset();
  errno = EAGAIN;
  return false;
}

bool AccountFile::read(std::string_view& text) noexcept {
  if (!content_.read_fd(fd_.get(), base::WholeFile::End::short_read)) return false;
  text = content_.text();
  return true;
}

}  // namespace quorlan::auth
