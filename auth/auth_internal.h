// What the files of the authentication subsystem share: fixed paths, the
// per-process state of the account family, the account files' lock and
// replacement, and the PAM text renderer.
#pragma once

#include <shadow.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "base/unique_fd.h"
#include "base/whole_file.h"
#include "quorlan/auth.h"
#include "quorlan/shm.h"

namespace quorlan::auth {

// ---- Fixed paths ----------------------------------------------------------

inline constexpr const char kAccountDir[] = "/tmp/cnf/etc";
inline constexpr const char kPasswdName[] = "passwd";
inline constexpr const char kShadowName[] = "shadow";
inline constexpr const char kPasswdFile[] = QUORLAN_PASSWD_FILE;
inline constexpr const char kShadowFile[] = QUORLAN_SHADOW_FILE;
// The files are replaced through their directory: its path and their names
// must spell the public paths.
static_assert(std::string_view(kPasswdFile) == "/tmp/cnf/etc/passwd" &&
              std::string_view(kShadowFile) == "/tmp/cnf/etc/shadow" &&
              std::string_view(kPasswdFile).starts_with(kAccountDir) &&
              std::string_view(kPasswdFile).ends_with(kPasswdName) &&
              std::string_view(kShadowFile).ends_with(kShadowName));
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

// ---- The account files' lines (account_lines.cpp) -------------------------

// The comment and home directory of every account add_user makes.
inline constexpr char kNewGecos[] = "Linux User";
inline constexpr char kNewHome[] = "/tmp";

// One line of an account file: bytes [start, end) of the text, its line
// feed included; `text` without it.
struct AccountLine {
  size_t start = 0;
  size_t end = 0;
  std::string_view text;
};

// The line at `pos`, moving `pos` past it; nullopt at the end of the text.
std::optional<AccountLine> next_account_line(std::string_view text, size_t& pos) noexcept;
// Whether `line` is an entry of `name`: it begins with the name and a colon.
bool line_of(std::string_view line, std::string_view name) noexcept;
// The first line of `name` in `text`.
std::optional<AccountLine> find_account_line(std::string_view text, std::string_view name) noexcept;

// Every line "<name>:<old>:<rest>" of `text` becomes "<name>:<hash>:<rest>";
// a line of the name without a second colon stays as it is. False when no
// line had its field replaced.
bool replace_password_field(std::string& text, std::string_view name, std::string_view hash);

// The fields of a password-file line.
struct PasswdFields {
  std::string_view name, password;
  uid_t uid;
  gid_t gid;
  std::string_view gecos, home, shell;
};
// A line of exactly seven fields with a name and decimal ids; nullopt for
// any other, which no operation counts as an entry.
std::optional<PasswdFields> parse_passwd_line(std::string_view line) noexcept;
// The id of a new account: one more than the largest id of the file's
// entries that is at least 500 and below 65000, or 500.
uid_t next_free_id(std::string_view passwd_text) noexcept;
// Whether the entry is one add_user made: an id it hands out, its comment
// and home directory.
bool made_by_add_user(const PasswdFields& entry) noexcept;

// "$1$" and eight salt characters, made from the accumulator; static text.
const char* make_md5_salt() noexcept;
// The salt alphabet: value & 63 to '.', '/', digits, capitals, small letters.
char salt_char(uint32_t value) noexcept;

// One account file of the locked account directory, opened for one
// read-modify-write cycle. The directory's lock is what the library's own
// writers share; the file also carries the record lock that other programs
// writing the account files take on the file itself (an open-file-
// description lock: it conflicts with theirs, and closing some other
// descriptor of the file does not drop it). When such a program replaced
// the file while we waited, the stale inode is let go and the name opened
// again, so the lock always covers the file the name stands for.
class AccountFile {
 public:
  // false with errno set: the open failed (ENOENT: no such file), or
  // (wait false) another program holds the record lock.
  bool open(const base::LockedDir& dir, const char* name, bool wait) noexcept;
  // After a failed open: the file opened but another writer held the lock.
  bool lock_refused() const noexcept { return lock_refused_; }
  const struct stat& status() const noexcept { return st_; }
  // The whole content (valid while this object lives); false with errno
  // set on a read error.
  bool read(std::string_view& text) noexcept;

 private:
  base::unique_fd fd_;
  base::WholeFile content_;
  struct stat st_ {};
  bool lock_refused_ = false;
};

// ---- Where secrets go -----------------------------------------------------

// Whether a root caller may write into the locked directory `dir` (found at
// `dir_path`, for the log) and its existing file `name` of status `file`
// (null: none yet): both must be owned by root and writable by nobody else.
// A refusal is logged, naming the path, and leaves errno EPERM. A caller
// other than root writes wherever its own rights let it.
bool trusted_place(const base::LockedDir& dir, std::string_view dir_path, const char* name,
                   const struct stat* file) noexcept;

// ---- PAM writer -----------------------------------------------------------

// The port number that marks the web server and command-line files.
inline constexpr int kServicePort = 255;

// The text of a PAM service file for `auth` and `port`, into `out`. false
// (nothing rendered, a syslog line) when the setting cannot be written
// safely: a RADIUS server argument that does not fit its 200-byte buffer, a
// text holding a line break, or a text placed into a module option (server,
// secret, realm, search base) holding a blank or a control character, which
// would end the option and start another. `server2_copied` tells whether the second server's text
// was taken from the first one; the caller then stores that into the record.
bool render_pam(const AuthSettings& auth, int port, std::string& out, bool& server2_copied);

// True when the file for `auth` and `port` carries the shared secret
// (RADIUS and TACACS+ codes): it is then readable by root alone.
bool pam_carries_secret(const AuthSettings& auth, int port);

// True when the record's second server is empty (at most one character)
// and the first is set: the file then names the first server twice.
bool server2_wants_copy(const AuthSettings& auth);

// Copies the first server into the second server's buffer when the record
// asks for it and the buffer has room; never writes past the buffer.
void store_server2_copy(AuthSettings& auth) noexcept;

}  // namespace quorlan::auth
