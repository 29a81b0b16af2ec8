// The PAM service file writers: one file per serial port, one for the web
// server, two for the command line, each replaced atomically.
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "auth/auth_internal.h"
#include "base/atomic_file.h"
#include "base/c_edge.h"
#include "base/messages.h"
#include "base/text.h"
#include "quorlan/auth.h"
#include "quorlan/log.h"
#include "shm/segment.h"

namespace quorlan::auth {
namespace {

constexpr char kPortFilePrefix[] = "au_port";
constexpr char kWebFile[] = "webs";
constexpr char kLoginFile[] = "login";
constexpr char kSshFile[] = "sshd";
// A new file is readable by all but written by root alone, whatever the
// umask; one that carries a shared secret is root's alone.
constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kNewSecretFileMode = 0600;
constexpr mode_t kGroupOtherBits = 077;
// A second-server buffer outside the shared heap holds the longest setting.
constexpr size_t kSettingBufferSize = 151;

// Bytes that may be written at `addr`: up to the end of the allocated heap
// block holding it; 0 for an address in the segment that no block holds;
// kSettingBufferSize for a buffer outside the segment.
size_t writable_room(quorlan_addr_t addr) {
  return shm::heap_room(addr).value_or(kSettingBufferSize);
}

enum class Written { ok, refused, failed };

// Renders and replaces one file; the record's second server is filled in
// only once the file is in place. A file that carries the shared secret and
// was readable by others before loses its group and other bits.
Written write_pam_file(const char* name, AuthSettings& auth, int port) {
  std::string text;
  bool copy = false;
  if (!render_pam(auth, port, text, copy)) return Written::refused;
  const bool secret = pam_carries_secret(auth, port);
  base::LockedDir lock;
  struct stat st {};
  if (!lock.lock(kPamDir)) return Written::failed;
  const struct stat* old = base::old_file_at(lock, name, st);
  if (!trusted_place(lock, kPamDir, name, old)) return Written::failed;
  base::ReplaceOptions options;
  options.new_mode = secret ? kNewSecretFileMode : kNewFileMode;
  const bool narrowed = old && secret && (st.st_mode & kGroupOtherBits);
  if (narrowed) st.st_mode &= ~kGroupOtherBits;
  if (!base::replace_at(lock, name, text, old, options)) return Written::failed;
  if (narrowed)
    nsyslog(LOG_NOTICE, "%s%s holds a shared secret: group and other access removed", kPamDir,
            name);
  if (copy) store_server2_copy(auth);
  return Written::ok;
}

int result(Written w) { return w == Written::ok ? 0 : -1; }

}  // namespace

void store_server2_copy(AuthSettings& auth) noexcept {
  if (!server2_wants_copy(auth) || !auth.auth_server2) return;
  std::string_view first = shm::text(&auth, auth.auth_server1);
  if (first.size() + 1 > writable_room(auth.auth_server2)) return;
  base::copy_text(static_cast<char*>(quorlan_ptr(auth.auth_server2)), first.size() + 1, first);
}

}  // namespace quorlan::auth

using namespace quorlan::auth;

extern "C" int get_pam_cnf(FILE* stream, AuthSettings* auth, int port) noexcept {
  if (!stream || !auth) return -1;
  return quorlan::base::c_edge(-1, [&] {
    std::string text;
    bool copy = false;
    if (!render_pam(*auth, port, text, copy)) return -1;
    if (copy) store_server2_copy(*auth);
    // A stream that takes less than the whole text has not got the file.
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() ? 0 : -1;
  });
}

extern "C" int write_port_pam_conf(PortConfig* record, int port) noexcept {
  if (!record) return -1;
  if (record->pam_word_a == 0 || record->pam_word_b == 0) return 0;
  return quorlan::base::c_edge(
      -1,
      [&] {
        char name[32];
        std::snprintf(name, sizeof name, "%s%d", kPortFilePrefix, port);
        const Written w = write_pam_file(name, record->auth, port);
        // A refused setting is no failure to write: no message.
        if (w == Written::failed) quorlan::base::say_error_writing_temporary();
        return result(w);
      },
      [] { quorlan::base::say_error_writing_temporary(); });
}

extern "C" int write_web_pam_conf(AuthSettings* auth) noexcept {
  if (!auth) return -1;
  return quorlan::base::c_edge(
      -1, [&] { return result(write_pam_file(kWebFile, *auth, kServicePort)); });
}

extern "C" int write_cli_pam_conf(AuthSettings* auth) noexcept {
  if (!auth) return -1;
  return quorlan::base::c_edge(-1, [&] {
    if (write_pam_file(kLoginFile, *auth, kServicePort) != Written::ok) return -1;
    return result(write_pam_file(kSshFile, *auth, kServicePort));
  });
}
