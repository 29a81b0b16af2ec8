// radius_login: one attempt per server through the RADIUS client library,
// each with a client handle of its own that is gone before the next.
#include <radcli/radcli.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "auth/radius_internal.h"
#include "base/text.h"
#include "build_config.h"
#include "quorlan/log.h"

static_assert(QUORLAN_RADIUS_NAME_MAX == AUTH_STRING_LEN && QUORLAN_RADIUS_PASSWORD_MAX == AUTH_PASS_LEN,
              "the limits are the client library's");

namespace quorlan::auth {

namespace {

constexpr uint32_t kAuthenticateOnly = 8;  // Service-Type
constexpr size_t kMessageSize = 4096;      // the client's reply message buffer

// Owns the client handle and both attribute lists of one attempt.
class Attempt {
 public:
  Attempt() = default;
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;
  ~Attempt() {
    if (received) rc_avpair_free(received);
    if (send) rc_avpair_free(send);
    if (rh) rc_destroy(rh);
  }
  rc_handle* rh = nullptr;
  VALUE_PAIR* send = nullptr;
  VALUE_PAIR* received = nullptr;
};

struct Option {
  const char* name;
  const char* message;
};

// The options of every attempt, in the order they are set.
constexpr Option kOptions[] = {
    {"auth_order", "ERROR: Unable to set auth_order."},
    {"login_tries", "ERROR: Unable to set login_tries."},
    {"dictionary", "ERROR: Unable to set dictionary."},
    {"radius_retries", "ERROR: Unable to set radius_retries."},
    {"radius_timeout", "ERROR: Unable to set radius_timeout."},
    {"authserver", "ERROR: Unable to set authserver."},
    {"acctserver", "ERROR: Unable to set acctserver."},
};

void say(const char* message) {
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The decimal value of a vendor attribute of the reply, or "".
void vendor_value(VALUE_PAIR* reply, int attribute, char* out, size_t size) {
  out[0] = '\0';
  VALUE_PAIR* vp = rc_avpair_get(reply, attribute, QUORLAN_ENTERPRISE_NUMBER);
  uint32_t value = 0;
  if (vp && rc_avpair_get_uint32(vp, &value) == 0)
    std::snprintf(out, size, "%d", static_cast<int>(value));
}

void create_account(const char* user, const char* password, VALUE_PAIR* reply) {
  RemoteUser remote{};
  base::copy_text(remote.login_name, sizeof remote.login_name, user);
  base::copy_text(remote.login_password, sizeof remote.login_password, password);
  vendor_value(reply, kGroupAttribute, remote.group_code, sizeof remote.group_code);
  vendor_value(reply, kShellAttribute, remote.shell_code, sizeof remote.shell_code);
  addSysUser(remote.login_name, remote.login_password, remote.group_code, remote.shell_code);
  // The clear password has served: leave no copy of it on the stack.
  explicit_bzero(&remote, sizeof remote);
}

// The result of one attempt at `server`; `setup_failed` tells a failure
// that ends the login (-1) from the client's own codes.
int attempt(const char* server, const char* user, const char* password,
            const RadiusServerSettings& settings, const char* default_realm,
            bool& setup_failed) {
  setup_failed = true;
  Attempt a;
  a.rh = rc_new();
  if (!a.rh) {
    say("ERROR: Failed to allocate initial structure");
    return -1;
  }
  if (!rc_config_init(a.rh)) {
    // The client releases the handle itself when its configuration fails.
    a.rh = nullptr;
    say("ERROR: Failed to initialze configuration");
    return -1;
  }

  const std::string timeout = std::to_string(settings.timeout == 0 ? 1 : settings.timeout);
  const std::string authserver =
      std::string(server) + ":1812:" +
      std::string(settings.secret, strnlen(settings.secret, sizeof settings.secret));
  const std::string values[] = {"radius", "2", QUORLAN_RADIUS_DICTIONARY, "1", timeout,
                                authserver, authserver};
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const bool too_long = i >= 5 && values[i].size() > QUORLAN_RADIUS_TEXT_MAX;
    if (too_long || rc_add_config(a.rh, kOptions[i].name, values[i].c_str(), "config", 0) != 0) {
      say(kOptions[i].message);
      return -1;
    }
  }
  if (default_realm && rc_add_config(a.rh, "default_realm", default_realm, "config", 0) != 0)
    return -1;
  // Without this the client is not ready to send.
  if (rc_apply_config(a.rh) != 0) {
    say("ERROR: Failed to initialze configuration");
    return -1;
  }

  const char* realm = rc_conf_str(a.rh, "default_realm");
  const char* dictionary = rc_conf_str(a.rh, "dictionary");
  if (!dictionary || rc_read_dictionary(a.rh, dictionary) != 0)
    say("ERROR: Failed to initialize radius dictionary");

  std::string name = user;
  if (!std::strchr(user, '@') && realm && *realm) name.append("@").append(realm);
  if (name.size() > QUORLAN_RADIUS_NAME_MAX) return -1;  // refused, not cut

  const uint32_t service = kAuthenticateOnly;
  if (!rc_avpair_add(a.rh, &a.send, PW_USER_NAME, name.c_str(), -1, 0) ||
      !rc_avpair_add(a.rh, &a.send, PW_USER_PASSWORD, password, -1, 0) ||
      !rc_avpair_add(a.rh, &a.send, PW_SERVICE_TYPE, &service, -1, 0))
    return -1;

  setup_failed = false;
  char message[kMessageSize] = {};
  const int rc = rc_auth(a.rh, 0, a.send, &a.received, message);
  if (rc == OK_RC) {
    if (!a.received) nsyslog(3, "Received is NULL!!!\r\n");
    // Vendor attributes count only in an accepted reply.
    create_account(user, password, a.received);
  }
  return rc;
}

}  // namespace

int radius_login_realm(const char* user, const char* password,
                       const RadiusServerSettings* settings, const char* default_realm) noexcept {
  if (!user || !password || !settings) return -1;
  if (std::strlen(user) > QUORLAN_RADIUS_NAME_MAX ||
      std::strlen(password) > QUORLAN_RADIUS_PASSWORD_MAX)
    return -1;
  try {
    const char* servers[] = {settings->server1, settings->server2};
    int rc = -1;
    for (const char* field : servers) {
      const std::string server(field, strnlen(field, QUORLAN_RADIUS_SERVER_SIZE));
      bool setup_failed = false;
      rc = attempt(server.c_str(), user, password, *settings, default_realm, setup_failed);
      if (rc == OK_RC || setup_failed) return rc;
    }
    return rc;
  } catch (...) {
    return -1;
  }
}

}  // namespace quorlan::auth

extern "C" int radius_login(const char* user, const char* password, const void* /*unused*/,
                            const RadiusServerSettings* settings) noexcept {
  return quorlan::auth::radius_login_realm(user, password, settings, nullptr);
}
