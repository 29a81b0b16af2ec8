// What the files of the authentication subsystem share: fixed paths, the
// per-process state of the account family, the account-file lock and the
// PAM text renderer.
#pragma once

#include <shadow.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "quorlan/auth.h"
#include "quorlan/shm.h"

namespace quorlan::auth {

// ---- Fixed paths ----------------------------------------------------------

inline constexpr const char kPasswdFile[] = QUORLAN_PASSWD_FILE;
inline constexpr const char kShadowFile[] = QUORLAN_SHADOW_FILE;
inline constexpr const char kPamDir[] = "/etc/pam.d/";

// ---- Account family -------------------------------------------------------

// The per-process state of the account operations: the salt accumulator and
// the static results the interface hands out (overwritten by the next call).
struct AccountState {
  uint32_t salt_accumulator = 0;
  char salt[12] = {};
  char encrypted[131] = {};
  char hash[64] = {};
  struct spwd default_shadow = {};
};
AccountState& account_state() noexcept;

// The longest account name the library writes or matches.
inline constexpr size_t kMaxNameLength = 64;

// True for a name that cannot add a line, a field or a compatibility entry
// to the account files: 1 to 64 letters, digits, '.', '_', '-' or '@', not
// starting with '-', '+' or '.'.
bool valid_account_name(const char* name) noexcept;

// "$1$" and eight salt characters, made from the accumulator; static text.
const char* make_md5_salt() noexcept;
// The salt alphabet: value & 63 to '.', '/', digits, capitals, small letters.
char salt_char(uint32_t value) noexcept;

// An account file opened and write-locked for one read-modify-write cycle.
// The lock is an open-file-description record lock over the whole file: it
// conflicts with the classic record locks other writers take on the same
// file, and closing some other descriptor of the file does not drop it.
// When the path was replaced while we waited, the stale inode is let go and
// the path opened again, so the lock always covers the file the path names.
class LockedFile {
 public:
  // false with errno set: open failed, or (no_wait) the lock is held.
  bool open(const char* path, int flags, bool wait) noexcept;
  int fd() const noexcept { return fd_.get(); }
  // After a failed open: the file opened but another writer held the lock.
  bool lock_refused() const noexcept { return lock_refused_; }
  const struct stat& status() const noexcept { return st_; }
  // The whole content; false with errno set on a read error.
  bool read_all(std::string& out) const;

 private:
  base::unique_fd fd_;
  struct stat st_ {};
  bool lock_refused_ = false;
};

// Six random letters and digits; empty when the system has no randomness.
std::string random_suffix();

// Replaces `path` with `content` (same mode and owner as the old file,
// `new_mode` less the umask for a new one; fsynced, then renamed over it)
// through an unpredictable temporary name "<temp_base>+XXXXXX". Leftovers of
// killed writers with that base are removed first: the caller holds the
// lock that every writer of `path` takes, so none of them is in use.
bool replace_locked(const std::string& path, const std::string& temp_base,
                    std::string_view content, mode_t new_mode) noexcept;
inline bool replace_locked(const std::string& path, std::string_view content,
                           mode_t new_mode) noexcept {
  return replace_locked(path, path, content, new_mode);
}

// ---- PAM writer -----------------------------------------------------------

// The port number that marks the web server and command-line files.
inline constexpr int kServicePort = 255;

// The text of a PAM service file for `auth` and `port`, into `out`. false
// (nothing rendered) when the setting cannot be written safely: a RADIUS
// server argument that does not fit its 200-byte buffer, or a text holding a
// line break. `server2_copied` tells whether the second server's text was
// taken from the first one; the caller then stores that into the record.
bool render_pam(const AuthSettings& auth, int port, std::string& out, bool& server2_copied);

// True when the record's second server is empty (at most one character)
// and the first is set: the file then names the first server twice.
bool server2_wants_copy(const AuthSettings& auth);

// Copies the first server into the second server's buffer when the record
// asks for it and the buffer has room; never writes past the buffer.
void store_server2_copy(AuthSettings& auth) noexcept;

}  // namespace quorlan::auth
