// A PAM client for tests: one whole login (authenticate, account, open and
// close a session) with a fixed password and no fail delay, so that tables
// of refused logins run at once.
#pragma once

#include <string>

namespace accounts_test {

// PAM_SUCCESS, or the result of the first step that did not succeed.
int pam_login(const std::string& service, const std::string& user, const std::string& password);

}  // namespace accounts_test
