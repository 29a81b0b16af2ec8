// Locking and atomic replacement of the working account files, and the
// account-name rule every operation applies first.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "auth/auth_internal.h"
#include "base/atomic_file.h"
#include "base/io.h"

namespace quorlan::auth {
namespace {

constexpr char kTempAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kTempSuffix = 6;
// A path replaced this many times while we wait for its lock is given up.
constexpr int kMaxReopen = 64;

bool in_temp_alphabet(char c) noexcept {
  return c != '\0' && std::strchr(kTempAlphabet, c) != nullptr;
}

}  // namespace

std::string random_suffix() {
  unsigned char bytes[kTempSuffix];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<size_t>(n);
  }
  std::string out;
  for (unsigned char b : bytes) out += kTempAlphabet[b % (sizeof kTempAlphabet - 1)];
  return out;
}

namespace {

// Removes "<temp_base>+XXXXXX" files that killed writers left behind.
void remove_orphans(const std::string& temp_base) {
  const std::string dir = base::dir_of(temp_base);
  base::unique_fd dfd(base::open_cloexec(dir.c_str(), O_RDONLY | O_DIRECTORY));
  if (!dfd) return;
  DIR* d = ::fdopendir(dfd.get());
  if (!d) return;
  dfd.release();
  const std::string prefix = base::name_of(temp_base) + "+";
  while (dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry.size() != prefix.size() + kTempSuffix || !entry.starts_with(prefix)) continue;
    bool ours = true;
    for (char c : entry.substr(prefix.size())) ours = ours && in_temp_alphabet(c);
    if (ours) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

AccountState& account_state() noexcept {
  static AccountState state;
  return state;
}

bool valid_account_name(const char* name) noexcept {
  if (!name || !*name) return false;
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

bool LockedFile::open(const char* path, int flags, bool wait) noexcept {
  lock_refused_ = false;
  for (int attempt = 0; attempt < kMaxReopen; ++attempt) {
    fd_.reset(base::open_cloexec(path, flags, 0600));
    if (!fd_) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int rc;
    do {
      rc = ::fcntl(fd_.get(), wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR && wait);
    if (rc != 0) {
      int saved = errno;
      lock_refused_ = true;
      fd_.reset();
      errno = saved;
      return false;
    }
    struct stat now {};
    if (::fstat(fd_.get(), &st_) != 0) return false;
    // The previous holder may have renamed a new file over the path: our
    // lock then guards an inode nobody will read again.
    if (::stat(path, &now) == 0 && same_file(now, st_)) return true;
  }
  fd_.reset();
  errno = EAGAIN;
  return false;
}

bool LockedFile::read_all(std::string& out) const {
  out.clear();
  char buf[8192];
  off_t pos = 0;
  for (;;) {
    ssize_t n = ::pread(fd_.get(), buf, sizeof buf, pos);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
    pos += n;
  }
}

bool replace_locked(const std::string& path, const std::string& temp_base,
                    std::string_view content, mode_t new_mode) noexcept {
  try {
    remove_orphans(temp_base);
    std::string suffix = random_suffix();
    if (suffix.empty()) return false;
    base::ReplaceOptions options;
    options.temp_path = base::name_of(temp_base) + "+" + suffix;
    options.new_mode = new_mode;
    if (!base::replace_file(path, content, options)) return false;
    // Make the rename itself durable: an account change that is reported
    // done survives a power cut. The content is in place either way.
    base::unique_fd dfd(base::open_cloexec(base::dir_of(path).c_str(), O_RDONLY | O_DIRECTORY));
    if (dfd) ::fsync(dfd.get());
    return true;
  } catch (...) {
    errno = ENOMEM;
    return false;
  }
}

}  // namespace quorlan::auth
