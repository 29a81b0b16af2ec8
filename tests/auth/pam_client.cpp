/*
 * Runs one PAM login without a terminal: the password travels as the conversation's data pointer,
 * and the callback answers each prompt with a copy of it. Each step runs only if the one before it
 * succeeded, and a handle that was started is ended whichever step failed.
 */
#include "tests/auth/pam_client.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace accounts_test {
namespace {

int answer(int count, const struct pam_message** messages, struct pam_response** responses,
           void* data) {
  // Zeroed memory leaves resp null for messages that ask nothing. PAM frees the array and its
  // strings, so both come from the malloc family.
  auto* replies = static_cast<pam_response*>(std::calloc(count, sizeof(pam_response)));
  if (!replies) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i)
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF ||
        messages[i]->msg_style == PAM_PROMPT_ECHO_ON)
      replies[i].resp = ::strdup(static_cast<const char*>(data));
  *responses = replies;
  return PAM_SUCCESS;
}

void no_delay(int, unsigned, void*) {}

}  // namespace

int pam_login(const std::string& service, const std::string& user, const std::string& password) {
  struct pam_conv conv = {answer, const_cast<char*>(password.c_str())};
  pam_handle_t* pamh = nullptr;
  int rc = ::pam_start(service.c_str(), user.c_str(), &conv, &pamh);
  if (rc != PAM_SUCCESS) return rc;
  void (*delay)(int, unsigned, void*) = no_delay;
  ::pam_set_item(pamh, PAM_FAIL_DELAY, reinterpret_cast<const void*>(delay));
  rc = ::pam_authenticate(pamh, 0);
  if (rc == PAM_SUCCESS) rc = ::pam_acct_mgmt(pamh, 0);
  if (rc == PAM_SUCCESS) rc = ::pam_open_session(pamh, 0);
  if (rc == PAM_SUCCESS) rc = ::pam_close_session(pamh, 0);
  ::pam_end(pamh, rc);
  return rc;
}

}  // namespace accounts_test
