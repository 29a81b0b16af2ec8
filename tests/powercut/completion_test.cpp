// The account files a power cut may leave between add_user's or del_user's
// two replacements hold one name in one file only; the stage accepts that
// state because the next call on the name completes it. Each case starts
// from such a half account and checks that the call leaves both files
// agreeing.
#include <gtest/gtest.h>

#include <string>

#include "quorlan/auth.h"
#include "tests/auth/accounts_fixture.h"

namespace {

using accounts_test::AccountFiles;
using accounts_test::field;
using accounts_test::kBasePasswd;
using accounts_test::kBaseShadow;
using accounts_test::passwd_text;
using accounts_test::shadow_text;

const std::string kPasswdLine = "half:x:500:91:Linux User:/tmp:/usr/sbin/portmenu\n";
const std::string kShadowLine = "half:!:20000:0:99999:7:::\n";

size_t lines_of(const std::string& text, const std::string& name) {
  size_t n = 0;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.compare(at, name.size() + 1, name + ":") == 0) ++n;
    if (text.find('\n', at) == std::string::npos) break;
  }
  return n;
}

TEST_F(AccountFiles, HalfAccountIsCompletedByTheNextCall) {
  struct Case {
    const char* what;
    bool in_passwd;
    bool in_shadow;
    bool add;  // add_user, else del_user
  } cases[] = {
      {"passwd only, add_user", true, false, true},
      {"shadow only, add_user", false, true, true},
      {"passwd only, del_user", true, false, false},
      {"shadow only, del_user", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install(kBasePasswd + (c.in_passwd ? kPasswdLine : ""),
            kBaseShadow + (c.in_shadow ? kShadowLine : ""));
    if (c.add) {
      EXPECT_EQ(add_user("half", "", "1", "0"), 0);
      EXPECT_EQ(lines_of(passwd_text(), "half"), 1u);
      EXPECT_EQ(lines_of(shadow_text(), "half"), 1u);
      EXPECT_EQ(field(shadow_text(), "half", 1), "!");  // locked until update_pwd
    } else {
      EXPECT_EQ(del_user("half"), 0);
      EXPECT_EQ(lines_of(passwd_text(), "half"), 0u);
      EXPECT_EQ(lines_of(shadow_text(), "half"), 0u);
    }
    EXPECT_EQ(lines_of(passwd_text(), "root"), 1u);
  }
}

}  // namespace
