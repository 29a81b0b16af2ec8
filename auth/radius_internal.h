// What the RADIUS login files share.
#pragma once

#include "quorlan/auth.h"

namespace quorlan::auth {

// The record an accepted login fills and hands to the account creation.
struct RemoteUser {
  char login_name[256];
  char login_password[256];
  char group_code[32];  // decimal text of vendor attribute 100, "" when absent
  char shell_code[32];  // decimal text of vendor attribute 101, "" when absent
};

// Vendor attributes of the appliance's maker in an Access-Accept.
inline constexpr int kGroupAttribute = 100;
inline constexpr int kShellAttribute = 101;

// radius_login with a default realm set in the client (null: none), as an
// appliance whose client configuration names one sees it.
int radius_login_realm(const char* user, const char* password,
                       const RadiusServerSettings* settings, const char* default_realm) noexcept;

}  // namespace quorlan::auth
