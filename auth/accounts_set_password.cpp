// Setting passwords: MD5-crypt hashes with a fresh salt, handed to
// update_passwd; the default shadow record and the salt generator.
#include <crypt.h>
#include <pwd.h>
#include <shadow.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "auth/auth_internal.h"
#include "base/c_edge.h"
#include "base/text.h"
#include "base/whole_file.h"
#include "quorlan/auth.h"

namespace quorlan::auth {
namespace {

constexpr char kSaltAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
static_assert(sizeof kSaltAlphabet == 65, "64 salt characters");
constexpr char kMd5Prefix[] = "$1$";
constexpr size_t kClearMax = 200;      // private copy of the clear password
constexpr size_t kEncryptedMax = 129;  // longest crypt result kept
constexpr size_t kRootNameMax = 50;    // characters of root's name used
constexpr size_t kMinRootPassword = 4;
constexpr long kDefaultMaxAge = 10000;

struct WorkingAccount {
  std::string name, password;
  uid_t uid;
  gid_t gid;
  bool shadowed;
};

// The account as the working files hold it, not as the system's name
// service (which may ask elsewhere) knows it.
std::optional<WorkingAccount> working_account(const char* name) {
  base::WholeFile passwd;
  if (passwd.read(kPasswdFile) != base::ReadStatus::ok) return std::nullopt;
  const auto line = find_account_line(passwd.text(), name);
  const auto entry = line ? parse_passwd_line(line->text) : std::nullopt;
  if (!entry) return std::nullopt;
  base::WholeFile shadow;
  const bool shadowed = shadow.read(kShadowFile) == base::ReadStatus::ok &&
                        find_account_line(shadow.text(), name).has_value();
  return WorkingAccount{std::string(entry->name), std::string(entry->password), entry->uid,
                        entry->gid, shadowed};
}

// Hashes `password` and stores it as the account's password field.
int set_password(const char* name, const char* password) {
  if (!valid_account_name(name)) return -1;
  const auto account = working_account(name);
  if (!account) return -1;
  struct passwd pw {};
  pw.pw_name = const_cast<char*>(account->name.c_str());
  pw.pw_passwd = const_cast<char*>(account->password.c_str());
  pw.pw_uid = account->uid;
  pw.pw_gid = account->gid;
  if (!account->shadowed) pwd_to_spwd(&pw);

  char clear[kClearMax];
  base::copy_text(clear, sizeof clear, password);
  const char* encrypted = pw_encrypt(clear, make_md5_salt());
  ::explicit_bzero(clear, sizeof clear);

  AccountState& s = account_state();
  // crypt reports a failure with a text that is no hash ("*0"); storing it
  // would lock the account while the caller is told the password was set.
  if (std::strncmp(encrypted, kMd5Prefix, sizeof kMd5Prefix - 1) != 0) return -1;
  base::copy_text(s.hash, sizeof s.hash, encrypted);
  return update_passwd(&pw, s.hash) == 0 ? 0 : -1;
}

}  // namespace

char salt_char(uint32_t value) noexcept { return kSaltAlphabet[value & 63]; }

const char* make_md5_salt() noexcept {
  AccountState& s = account_state();
  std::memcpy(s.salt, kMd5Prefix, 3);
  for (int step = 0; step < 4; ++step) {
    uint32_t& acc = s.salt_accumulator;
    acc += static_cast<uint32_t>(::time(nullptr));
    acc += static_cast<uint32_t>(::getpid());
    acc += static_cast<uint32_t>(::clock());
    s.salt[3 + 2 * step] = salt_char((acc >> 18) ^ (acc >> 6));
    s.salt[4 + 2 * step] = salt_char((acc >> 12) ^ acc);
  }
  s.salt[11] = '\0';
  return s.salt;
}

}  // namespace quorlan::auth

using quorlan::auth::account_state;

extern "C" char* pw_encrypt(const char* clear, const char* salt) noexcept {
  char* out = account_state().encrypted;
  out[0] = '\0';
  if (!clear || !salt) return out;
  const char* result = ::crypt(clear, salt);
  if (result) {
    size_t n = ::strnlen(result, quorlan::auth::kEncryptedMax);
    std::memcpy(out, result, n);
    out[n] = '\0';
  }
  return out;
}

extern "C" struct spwd* pwd_to_spwd(const struct passwd* pw) noexcept {
  if (!pw) return nullptr;
  struct spwd& sp = account_state().default_shadow;
  sp.sp_namp = pw->pw_name;
  sp.sp_pwdp = pw->pw_passwd;
  sp.sp_lstchg = static_cast<long>(::time(nullptr) / 86400);
  sp.sp_min = 0;
  sp.sp_max = quorlan::auth::kDefaultMaxAge;
  sp.sp_warn = -1;
  sp.sp_inact = -1;
  sp.sp_expire = -1;
  sp.sp_flag = ~0UL;
  return &sp;
}

extern "C" int update_root_pwd(const char* name, const char* password) noexcept {
  if (!name || !password) return -1;
  return quorlan::base::c_edge(-1, [&] { return quorlan::auth::set_password(name, password); });
}

extern "C" int update_pwd(const char* name, const char* password) noexcept {
  if (!name || std::strcmp(name, "root") == 0) return -1;
  return update_root_pwd(name, password);
}

extern "C" int update_curruser_pwd(const char* password) noexcept {
  if (::getuid() != 0 || !password) return -1;
  if (std::strlen(password) < quorlan::auth::kMinRootPassword) return -1;
  struct passwd* pw = ::getpwuid(0);
  if (!pw || !pw->pw_name) return -1;
  char name[quorlan::auth::kRootNameMax + 1];
  quorlan::base::copy_text(name, sizeof name, pw->pw_name);
  return update_root_pwd(name, password);
}
