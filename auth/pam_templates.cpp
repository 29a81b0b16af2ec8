// The PAM service file templates, one per authentication-type code, and the
// renderer that fills their places from an authentication setting.
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_internal.h"
#include "base/text.h"
#include "quorlan/log.h"
#include "shm/segment.h"

namespace quorlan::auth {
namespace {

// Each template is its exact lines; every line ends with one line feed in
// the file. "%d" and "%s" are the places the family fills. A line stays
// whole in the source, so that it reads as the file will hold it.
// clang-format off
constexpr const char* kCode0[] = {
    "auth required pam_permit.so",
    "account required pam_permit.so",
    "session required pam_permit.so",
};
// Local passwords only. template_code also falls back to this entry when the stored code is out of
// range.
constexpr const char* kCode1[] = {
    "auth required pam_unix.so",
    "account required pam_unix.so",
    "session required pam_unix.so",
};
// RADIUS alone decides. The four places of each line must keep the order port, first server,
// second server, retry, because render_pam supplies the values by position.
constexpr const char* kCode2[] = {
    "auth    required        pam_radius_auth.so serport=%d server=%s server=%s retry=%d",
    "account required        pam_radius_auth.so serport=%d server=%s server=%s retry=%d",
    "session required        pam_radius_auth.so serport=%d server=%s server=%s retry=%d",
};
// RADIUS comes first and "sufficient" ends the stack on success; after any RADIUS failure, a
// refused password included, the local password still counts.
constexpr const char* kCode3[] = {
    "auth    sufficient      pam_radius_auth.so serport=%d server=%s server=%s retry=%d",
    "auth    required        pam_unix.so",
    "account sufficient      pam_radius_auth.so serport=%d server=%s server=%s retry=%d",
    "account required      \t pam_unix.so",
    "session sufficient      pam_radius_auth.so serport=%d server=%s server=%s retry=%d",
    "session required        pam_unix.so",
};
// The reverse order of code 3: a good local password ends the stack before RADIUS is asked.
constexpr const char* kCode4[] = {
    "auth    sufficient      pam_unix.so",
    "auth    required\t pam_radius_auth.so serport=%d server=%s server=%s retry=%d",
    "account sufficient      pam_unix.so",
    "account required        pam_radius_auth.so serport=%d server=%s server=%s retry=%d",
    "session sufficient      pam_unix.so",
    "session required        pam_radius_auth.so serport=%d server=%s server=%s retry=%d",
};
// The bracketed control separates "no server answered" from "refused": authinfo_unavail is ignored
// and pam_unix gets its turn, while a wrong password hits default=die and ends the login. Local
// passwords thus log a user in only while RADIUS is unavailable.
constexpr const char* kCode5[] = {
    "auth    [success=done new_authtok_reqd=done authinfo_unavail=ignore default=die]        pam_radius_auth.so serport=%d server=%s server=%s retry=%d",
    "auth    required        pam_unix.so",
    "account sufficient      pam_radius_auth.so serport=%d server=%s server=%s retry=%d",
    "account sufficient      pam_unix.so",
    "session sufficient      pam_radius_auth.so serport=%d server=%s server=%s retry=%d",
    "session sufficient      pam_unix.so",
};
// TACACS+ lines take three places: first server, second server, secret. The texts go in as they
// are, without the port or the joined server argument of the RADIUS lines.
constexpr const char* kCode6[] = {
    "auth    required        pam_tacplus.so encrypt server=%s server=%s secret=%s",
    "account required        pam_tacplus.so encrypt service=serport protocol=ip server=%s server=%s secret=%s",
    "session required        pam_tacplus.so encrypt service=serport protocol=ip server=%s server=%s secret=%s",
};
constexpr const char* kCode7[] = {
    "auth   sufficient       pam_tacplus.so encrypt server=%s server=%s secret=%s",
    "auth    required        pam_unix.so",
    "account sufficient      pam_tacplus.so encrypt service=serport protocol=ip server=%s server=%s secret=%s",
    "account required      \t pam_unix.so",
    "session sufficient      pam_tacplus.so encrypt service=serport protocol=ip server=%s server=%s secret=%s",
    "session required        pam_unix.so",
};
// Local passwords first, TACACS+ only for those pam_unix does not accept.
constexpr const char* kCode8[] = {
    "auth    sufficient      pam_unix.so",
    "auth    required\t pam_tacplus.so encrypt server=%s server=%s secret=%s",
    "account sufficient      pam_unix.so",
    "account required        pam_tacplus.so encrypt service=serport protocol=ip server=%s server=%s secret=%s",
    "session sufficient      pam_unix.so",
    "session required        pam_tacplus.so encrypt service=serport protocol=ip server=%s server=%s secret=%s",
};
// The same auth control as code 5: only an unavailable TACACS+ service lets the login go on to
// pam_unix; a refusal is final.
constexpr const char* kCode9[] = {
    "auth    [success=done new_authtok_reqd=done authinfo_unavail=ignore default=die]        pam_tacplus.so encrypt server=%s server=%s secret=%s",
    "auth    required        pam_unix.so",
    "account sufficient      pam_tacplus.so encrypt service=serport protocol=ip server=%s server=%s secret=%s",
    "account sufficient      pam_unix.so",
    "session sufficient      pam_tacplus.so encrypt service=serport protocol=ip server=%s server=%s secret=%s",
    "session sufficient      pam_unix.so",
};
// A Kerberos line has room for one realm and one host, so two servers need two lines. Kerberos
// only authenticates here; account and session are left to pam_permit.
constexpr const char* kCode10[] = {
    "auth    sufficient      pam_krb5.so  realm=%s host=%s",
    "auth    required\t    pam_krb5.so  realm=%s host=%s",
    "account required        pam_permit.so",
    "session required        pam_permit.so",
};
// Both Kerberos lines are sufficient, so either server can accept the user, and pam_unix decides
// when neither does.
constexpr const char* kCode11[] = {
    "auth    sufficient      pam_krb5.so  realm=%s host=%s",
    "auth     sufficient     pam_krb5.so  realm=%s host=%s",
    "auth    required        pam_unix.so",
    "account sufficient      pam_unix.so",
    "account sufficient      pam_permit.so",
    "session sufficient      pam_unix.so",
    "session sufficient      pam_permit.so",
};
constexpr const char* kCode12[] = {
    "auth    sufficient      pam_unix.so",
    "auth    required \t pam_krb5.so  realm=%s host=%s",
    "auth     sufficient     pam_krb5.so  realm=%s host=%s",
    "account sufficient      pam_unix.so",
    "account required \t pam_permit.so",
    "session sufficient      pam_unix.so",
    "session required        pam_permit.so",
};
// The second realm is tried only when the first is unavailable, and pam_unix only when both are; a
// refusal by either realm ends the login at once.
constexpr const char* kCode13[] = {
    "auth    [success=done new_authtok_reqd=done authinfo_unavail=ignore default=die]      pam_krb5.so  realm=%s host=%s",
    "auth    [success=done new_authtok_reqd=done authinfo_unavail=ignore default=die]      pam_krb5.so  realm=%s host=%s",
    "auth    required        pam_unix.so",
    "account sufficient      pam_unix.so",
    "account required \t pam_permit.so",
    "session sufficient      pam_unix.so",
    "session required        pam_permit.so",
};
// LDAP lines come in pairs, one per server, within auth and again within account. render_pam
// alternates the servers by counting LDAP lines over the whole file, so an odd number in one group
// would swap the servers in the next.
constexpr const char* kCode14[] = {
    "auth    sufficient      pam_ldap.so host=%s base=%s",
    "auth    sufficient      pam_ldap.so host=%s base=%s",
    "account sufficient      pam_ldap.so host=%s base=%s",
    "account sufficient      pam_ldap.so host=%s base=%s",
    "session sufficient pam_permit.so",
};
constexpr const char* kCode15[] = {
    "auth    sufficient      pam_ldap.so host=%s base=%s",
    "auth    sufficient      pam_ldap.so host=%s base=%s",
    "auth    required        pam_unix.so",
    "account sufficient      pam_ldap.so host=%s base=%s",
    "account sufficient      pam_ldap.so host=%s base=%s",
    "account sufficient      pam_unix.so",
    "session sufficient      pam_unix.so",
    "session sufficient      pam_permit.so",
};
// Local first, then both LDAP servers; only the last line of the auth and account groups is
// required, so it settles the result when the ones before it did not accept.
constexpr const char* kCode16[] = {
    "auth    sufficient      pam_unix.so",
    "auth    sufficient      pam_ldap.so host=%s base=%s",
    "auth    required \t pam_ldap.so host=%s base=%s",
    "account sufficient      pam_unix.so",
    "account sufficient      pam_ldap.so host=%s base=%s",
    "account required        pam_ldap.so host=%s base=%s",
    "session sufficient      pam_unix.so",
    "session sufficient      pam_permit.so",
};
// For auth, each LDAP server is passed over only when unavailable, and pam_unix is reached when
// both are. The account lines do not follow this rule: they ask pam_unix first.
constexpr const char* kCode17[] = {
    "auth    [success=done new_authtok_reqd=done authinfo_unavail=ignore default=die]        pam_ldap.so host=%s base=%s",
    "auth    [success=done new_authtok_reqd=done authinfo_unavail=ignore default=die]        pam_ldap.so host=%s base=%s",
    "auth    required        pam_unix.so",
    "account sufficient      pam_unix.so",
    "account sufficient      pam_ldap.so host=%s base=%s",
    "account required        pam_ldap.so host=%s base=%s",
    "session sufficient      pam_unix.so",
    "session sufficient      pam_permit.so",
};
// clang-format on

constexpr std::span<const char* const> kTemplates[] = {
    kCode0, kCode1,  kCode2,  kCode3,  kCode4,  kCode5,  kCode6,  kCode7,  kCode8,
    kCode9, kCode10, kCode11, kCode12, kCode13, kCode14, kCode15, kCode16, kCode17,
};
constexpr int kLocalCode = 1;
// This must stay the last index of kTemplates: the range test in template_code is the only bound
// on the index render_pam uses.
constexpr int kLastCode = 17;
// The web and command-line lists lack "none": their codes run 0..16.
constexpr int kLastServiceCode = kLastCode - 1;
// The buffer a RADIUS server argument is built in.
constexpr size_t kServerArgSize = 200;

// A text of the settings, which lie in the segment or in the caller's memory.
std::string_view text_at(const AuthSettings& auth, quorlan_addr_t addr) {
  return shm::text(&auth, addr);
}

// Turns the stored code into an index of kTemplates. On port 255 a stored 0 gives 1 and 16 gives
// 17, while 17 is out of range and gives 1; on other ports 0 stays 0 and 17 stays 17. The
// pam_permit template at index 0 is therefore out of reach for the service port.
int template_code(int32_t stored, int port) {
  if (port == kServicePort)
    return stored >= 0 && stored <= kLastServiceCode ? stored + 1 : kLocalCode;
  return stored >= 0 && stored <= kLastCode ? stored : kLocalCode;
}

// "<server>-<secret>-<timeout>", or false when it does not fit its buffer.
bool server_arg(std::string_view server, std::string_view secret, int32_t timeout,
                std::string& out) {
  char buf[kServerArgSize];
  // The precision arguments carry the lengths, since a string_view need not end in a null byte.
  // Server "srv", secret "key" and timeout 3 give "srv-key-3".
  int n =
      std::snprintf(buf, sizeof buf, "%.*s-%.*s-%d", static_cast<int>(server.size()), server.data(),
                    static_cast<int>(secret.size()), secret.data(), static_cast<int>(timeout));
  // snprintf returns the length the full text needs, so 199 characters fit with the null byte and
  // 200 are refused instead of being cut short.
  if (n < 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  out.assign(buf, static_cast<size_t>(n));
  return true;
}

// Replaces the "%d"/"%s" places of `line` in order with `values`.
void fill(std::string_view line, std::span<const std::string> values, std::string& out) {
  size_t next = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    // Once the values run out, a remaining place is copied literally. Inserted values are not
    // scanned again, so a "%s" inside a secret stays plain text.
    if (line[i] == '%' && i + 1 < line.size() && (line[i + 1] == 'd' || line[i + 1] == 's') &&
        next < values.size()) {
      out += values[next++];
      // Skips the letter after the percent sign; the loop's own step passes the sign itself.
      ++i;
    } else {
      out += line[i];
    }
  }
  out += '\n';
}

// A PAM service file holds one rule per line, so a break inside a value would end its rule early
// and turn the remainder into a rule of its own.
bool holds_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// A module option's value ends at the first blank: a blank or a control
// character in a text would let it add options of its own.
bool plain_value(std::string_view text) {
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

bool is_radius(int code) { return code >= 2 && code <= 5; }
bool is_tacacs(int code) { return code >= 6 && code <= 9; }

}  // namespace

// One character still counts as empty on both sides: with first server "srv" and second "" the
// answer is true, with first "a" and second "" it is false.
bool server2_wants_copy(const AuthSettings& auth) {
  return text_at(auth, auth.auth_server2).size() <= 1 &&
         text_at(auth, auth.auth_server1).size() > 1;
}

bool pam_carries_secret(const AuthSettings& auth, int port) {
  const int code = template_code(auth.auth_type, port);
  return is_radius(code) || is_tacacs(code);
}

bool render_pam(const AuthSettings& auth, int port, std::string& out, bool& server2_copied) {
  server2_copied = server2_wants_copy(auth);
  const std::string server1(text_at(auth, auth.auth_server1));
  const std::string server2 =
      server2_copied ? server1 : std::string(text_at(auth, auth.auth_server2));
  const std::string secret(text_at(auth, auth.secret));
  const std::string base(text_at(auth, auth.ldap_search_base));
  const std::string realm1(text_at(auth, auth.auth_realm1));
  const std::string realm2(text_at(auth, auth.auth_realm2));
  for (const std::string* t : {&server1, &server2, &secret, &base, &realm1, &realm2})
    if (holds_line_break(*t)) return false;

  const int code = template_code(auth.auth_type, port);
  std::string arg1, arg2;
  const bool radius = is_radius(code);
  if (radius && (!server_arg(server1, secret, auth.timeout, arg1) ||
                 !server_arg(server2, secret, auth.timeout, arg2)))
    return false;

  out.clear();
  int krb_lines = 0, ldap_lines = 0;
  for (std::string_view line : kTemplates[code]) {
    std::vector<std::string> values;
    if (line.find("pam_radius_auth.so") != std::string_view::npos) {
      values = {std::to_string(port), arg1, arg2, std::to_string(auth.retry)};
    } else if (line.find("pam_tacplus.so") != std::string_view::npos) {
      values = {server1, server2, secret};
    } else if (line.find("pam_krb5.so") != std::string_view::npos) {
      // The first Kerberos line names the first realm and server, the
      // second the second.
      values = krb_lines++ == 0 ? std::vector<std::string>{realm1, server1}
                                : std::vector<std::string>{realm2, server2};
    } else if (line.find("pam_ldap.so") != std::string_view::npos) {
      // LDAP lines alternate: first server, second server, first, second.
      values = {ldap_lines++ % 2 == 0 ? server1 : server2, base};
    }
    for (const std::string& value : values) {
      if (!plain_value(value)) {
        // The value itself may be the secret: it is not logged.
        nsyslog(LOG_ERR,
                "PAM file for port %d not written: a server, secret, realm or search base "
                "holds a blank or a control character",
                port);
        out.clear();
        return false;
      }
    }
    fill(line, values, out);
  }
  return true;
}

}  // namespace quorlan::auth
