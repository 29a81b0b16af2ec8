// radius_login: one attempt per server, in order, each an exchange of its
// own; the local account of a user a server provably accepted.
#include <cstdio>
#include <cstring>
#include <string>

#include "auth/radius_internal.h"
#include "base/c_edge.h"
#include "base/text.h"
#include "quorlan/log.h"

namespace quorlan::auth {

namespace {

// The ":1812:" between server and secret in the "server:1812:secret" text,
// which has always had to fit QUORLAN_RADIUS_TEXT_MAX characters.
constexpr size_t kPortText = sizeof radius::kServerPort - 1 + 2;

static_assert(QUORLAN_RADIUS_NAME_MAX <= radius::kMaxAttributeValue &&
                  QUORLAN_RADIUS_PASSWORD_MAX <= radius::kMaxHiddenPassword,
              "a name and a password within the limits go out whole");

void say(const char* message) {
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void decimal(const std::optional<uint32_t>& value, char* out, size_t size) {
  out[0] = '\0';
  if (value) std::snprintf(out, size, "%d", static_cast<int>(*value));
}

void create_account(const char* user, const char* password, const radius::Reply& reply) {
  RemoteUser remote{};
  base::copy_text(remote.login_name, sizeof remote.login_name, user);
  base::copy_text(remote.login_password, sizeof remote.login_password, password);
  decimal(reply.group, remote.group_code, sizeof remote.group_code);
  decimal(reply.shell, remote.shell_code, sizeof remote.shell_code);
  addSysUser(remote.login_name, remote.login_password, remote.group_code, remote.shell_code);
  // The clear password has served: leave no copy of it on the stack.
  explicit_bzero(&remote, sizeof remote);
}

// The result of one attempt at `server`; `setup_failed` tells a failure
// that ends the login (-1) from the exchange's own results.
int attempt(const char* server, const char* user, const char* password,
            const RadiusServerSettings& settings, const char* default_realm, bool& setup_failed) {
  setup_failed = true;
  const std::string_view secret(settings.secret, strnlen(settings.secret, sizeof settings.secret));
  if (std::strlen(server) + kPortText + secret.size() > QUORLAN_RADIUS_TEXT_MAX) {
    say("ERROR: Unable to set authserver.");
    return kRadiusFailed;
  }
  std::string name = user;
  if (!std::strchr(user, '@') && default_realm && *default_realm)
    name.append("@").append(default_realm);
  if (name.size() > QUORLAN_RADIUS_NAME_MAX) return kRadiusFailed;  // refused, not cut

  setup_failed = false;
  const unsigned timeout = settings.timeout == 0 ? 1 : settings.timeout;
  const radius::Exchange x = radius::exchange(server, {name, password, {}}, secret, timeout);
  if (x.result == kRadiusAccepted) {
    if (!x.reply.has_attributes) nsyslog(3, "Received is NULL!!!\r\n");
    // Vendor attributes count only in a verified Access-Accept.
    create_account(user, password, x.reply);
  }
  return x.result;
}

}  // namespace

int radius_login_realm(const char* user, const char* password, const RadiusServerSettings* settings,
                       const char* default_realm) noexcept {
  if (!user || !*user || !password || !settings) return kRadiusFailed;
  if (std::strlen(user) > QUORLAN_RADIUS_NAME_MAX ||
      std::strlen(password) > QUORLAN_RADIUS_PASSWORD_MAX)
    return kRadiusFailed;
  return base::c_edge(kRadiusFailed, [&] {
    const char* servers[] = {settings->server1, settings->server2};
    int rc = kRadiusFailed;
    for (const char* field : servers) {
      const std::string server(field, strnlen(field, QUORLAN_RADIUS_SERVER_SIZE));
      bool setup_failed = false;
      rc = attempt(server.c_str(), user, password, *settings, default_realm, setup_failed);
      if (rc == kRadiusAccepted || setup_failed) return rc;
    }
    return rc;
  });
}

}  // namespace quorlan::auth

extern "C" int radius_login(const char* user, const char* password, const void* /*unused*/,
                            const RadiusServerSettings* settings) noexcept {
  return quorlan::auth::radius_login_realm(user, password, settings, nullptr);
}
