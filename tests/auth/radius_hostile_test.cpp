// radius_login against a responder of the tests' own that forges, garbles
// and mis-sends its replies. A dropped reply must not end the wait: each
// forged one is followed by an honest Access-Reject, so a login that
// believed the forgery succeeds (and makes an account), and one that dropped
// it is rejected.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "auth/radius_internal.h"
#include "build_config.h"
#include "quorlan/auth.h"
#include "testbed/util.h"
#include "tests/auth/accounts_fixture.h"
#include "tests/support/radius_responder.h"

namespace {

using namespace accounts_test;
using qtest::attribute;
using qtest::integer;
using qtest::Octets;
using qtest::operator+;  // joins attribute bytes
using qtest::RadiusDatagram;
using qtest::RadiusRequest;
using qtest::ReplySpec;
using qtest::text;
using qtest::vendor_attribute;

const char kSecret[] = "s3cret-shared";
constexpr uint32_t kVendor = QUORLAN_ENTERPRISE_NUMBER;

Octets group(const Octets& value) { return vendor_attribute(kVendor, 100, value); }
Octets shell(const Octets& value) { return vendor_attribute(kVendor, 101, value); }
// What a forger wants: the admin group with the plain shell.
const Octets kAdminShell = group(integer(0)) + shell(integer(0));

// Signed as a current server signs: with a Message-Authenticator too.
ReplySpec honest(uint8_t code = 2, Octets attributes = kAdminShell) {
  ReplySpec s;
  s.code = code;
  s.attributes = std::move(attributes);
  s.secret = kSecret;
  s.message_authenticator = true;
  return s;
}

// Sets whether a reply must carry a Message-Authenticator for the life of
// the object, as a build with the requirement on or off would have it.
class SignatureRequired {
 public:
  explicit SignatureRequired(bool required)
      : before_(quorlan::auth::radius::message_authenticator_required()) {
    quorlan::auth::radius::set_message_authenticator_required(required);
  }
  ~SignatureRequired() { quorlan::auth::radius::set_message_authenticator_required(before_); }
  SignatureRequired(const SignatureRequired&) = delete;
  SignatureRequired& operator=(const SignatureRequired&) = delete;

 private:
  bool before_;
};

using Edit = std::function<void(ReplySpec&)>;

RadiusDatagram sent(const RadiusRequest& r, const ReplySpec& s,
                    RadiusDatagram::Source from = RadiusDatagram::kServer) {
  return {qtest::make_reply(r, s), from};
}

struct Case {
  const char* name;
  // The datagrams of the responder for one request.
  std::function<std::vector<RadiusDatagram>(const RadiusRequest&)> script;
  int result;
  gid_t gid;  // 0: no account may exist
  const char* shell;
  bool signature_required = true;  // the build setting's default
};

// A forged or broken Access-Accept for the admin shell, then the honest
// reject: the login must come out rejected, with no account.
Case dropped(const char* name, Edit edit, RadiusDatagram::Source from = RadiusDatagram::kServer) {
  return {name,
          [=](const RadiusRequest& r) {
            ReplySpec forged = honest();
            edit(forged);
            return std::vector<RadiusDatagram>{sent(r, forged, from), sent(r, honest(3, {}))};
          },
          2, 0, nullptr};
}

// A verified Access-Accept whose vendor attributes are `attributes`: only
// ever the "user" group.
Case user_only(const char* name, Octets attributes) {
  return {name,
          [=](const RadiusRequest& r) {
            return std::vector<RadiusDatagram>{sent(r, honest(2, attributes))};
          },
          0, kUserGid, "/usr/sbin/portmenu"};
}

// A packet of `length` bytes, its Message-Authenticator included, whose
// attributes tile it and name group 0.
Octets filler_then_admin(size_t length) {
  length -= 18;
  Octets attrs = kAdminShell;
  while (20 + attrs.size() + 255 <= length) attrs = attribute(18, Octets(253, 'x')) + attrs;
  const size_t rest = length - 20 - attrs.size();
  if (rest) attrs = attribute(18, Octets(rest - 2, 'y')) + attrs;
  return attrs;
}

const Case kCases[] = {
    // The responder's own signing, checked by the library: these succeed.
    {"control_honest_accept",
     [](const RadiusRequest& r) { return std::vector<RadiusDatagram>{sent(r, honest())}; }, 0,
     kAdminGid, "/bin/sh"},
    {"control_accept_with_the_configuration_menu",
     [](const RadiusRequest& r) {
       return std::vector<RadiusDatagram>{
           sent(r, honest(2, group(integer(0)) + shell(integer(1))))};
     },
     0, kAdminGid, "/usr/sbin/quorlanconfig"},
    // An older server's signature, the Response Authenticator alone: good
    // enough only where the build turned the requirement off.
    {"accept_without_message_authenticator_when_not_required",
     [](const RadiusRequest& r) {
       ReplySpec s = honest();
       s.message_authenticator = false;
       return std::vector<RadiusDatagram>{sent(r, s)};
     },
     0, kAdminGid, "/bin/sh", false},
    {"control_accept_with_padding_past_its_length",
     [](const RadiusRequest& r) {
       ReplySpec s = honest();
       s.padding = Octets(9, 0xff);
       return std::vector<RadiusDatagram>{sent(r, s)};
     },
     0, kAdminGid, "/bin/sh"},
    {"control_accept_of_4096_bytes",
     [](const RadiusRequest& r) {
       return std::vector<RadiusDatagram>{sent(r, honest(2, filler_then_admin(4096)))};
     },
     0, kAdminGid, "/bin/sh"},

    // Forged: no success, no account.
    dropped("wrong_response_authenticator", [](ReplySpec& s) { s.flip_authenticator = true; }),
    dropped("signed_with_another_secret", [](ReplySpec& s) { s.secret = "guessed"; }),
    dropped("signed_with_an_empty_secret", [](ReplySpec& s) { s.secret = ""; }),
    dropped("wrong_identifier", [](ReplySpec& s) { s.id_offset = 1; }),
    dropped(
        "from_another_port", [](ReplySpec&) {}, RadiusDatagram::kOtherPort),
    dropped(
        "from_another_address", [](ReplySpec&) {}, RadiusDatagram::kOtherAddress),
    dropped("wrong_message_authenticator",
            [](ReplySpec& s) {
              s.message_authenticator = true;
              s.flip_message_authenticator = true;
            }),
    dropped("message_authenticator_of_15_bytes",
            [](ReplySpec& s) {
              s.message_authenticator = false;
              s.attributes = attribute(80, Octets(15, 0)) + s.attributes;
            }),
    dropped("accept_without_message_authenticator",
            [](ReplySpec& s) { s.message_authenticator = false; }),
    // A Proxy-State this client never sent, however well signed.
    dropped("accept_with_proxy_state",
            [](ReplySpec& s) { s.attributes = s.attributes + attribute(33, text("state")); }),
    dropped("two_message_authenticators",
            [](ReplySpec& s) {
              s.message_authenticator = true;
              s.attributes = s.attributes + attribute(80, Octets(16, 0));
            }),
    dropped("accounting_response_code", [](ReplySpec& s) { s.code = 5; }),
    dropped("request_code_echoed", [](ReplySpec& s) { s.code = 1; }),
    // Broken packets, each signed over what it holds.
    dropped("cut_short_of_its_length", [](ReplySpec& s) { s.cut = 1; }),
    dropped("header_cut_to_19_bytes",
            [](ReplySpec& s) {
              s.attributes = {};
              s.cut = 1;
            }),
    dropped("length_below_the_header",
            [](ReplySpec& s) {
              s.attributes = {};
              s.length = 19;
              s.padding = Octets(1, 0);
            }),
    dropped("length_over_4096", [](ReplySpec& s) { s.attributes = filler_then_admin(4097); }),
    dropped("length_short_of_the_last_attribute",
            [](ReplySpec& s) { s.length = static_cast<uint16_t>(20 + s.attributes.size() - 1); }),
    dropped("attribute_of_length_0",
            [](ReplySpec& s) {
              s.attributes = s.attributes + Octets{18, 0};
            }),
    dropped("attribute_of_length_1",
            [](ReplySpec& s) {
              s.attributes = s.attributes + Octets{18, 1};
            }),
    dropped("attribute_overrunning_the_packet",
            [](ReplySpec& s) {
              s.attributes = s.attributes + Octets{18, 9, 'a', 'b'};
            }),
    dropped("attribute_header_cut", [](ReplySpec& s) { s.attributes = s.attributes + Octets{18}; }),
    // A signed reject names the admin group: still no account.
    {"signed_reject_with_vendor_attributes",
     [](const RadiusRequest& r) { return std::vector<RadiusDatagram>{sent(r, honest(3))}; }, 2, 0,
     nullptr},
    // A flood of forgeries and nothing else: both attempts time out.
    {"only_forgeries_time_out",
     [](const RadiusRequest& r) {
       std::vector<RadiusDatagram> out;
       for (int i = 0; i < 50; ++i) {
         ReplySpec s = honest();
         s.id_offset = 1 + i;
         out.push_back(sent(r, s));
         out.push_back(sent(r, honest(), RadiusDatagram::kOtherPort));
       }
       return out;
     },
     1, 0, nullptr},
    {"challenge_is_not_a_login",
     [](const RadiusRequest& r) { return std::vector<RadiusDatagram>{sent(r, honest(11))}; }, 3, 0,
     nullptr},

    // Verified accepts with malformed vendor values: the "user" group only.
    user_only("group_of_1_byte", group({0})),
    user_only("group_of_2_bytes", group({0, 0}) + shell(integer(0))),
    user_only("group_of_8_bytes", group(Octets(8, 0)) + shell(integer(0))),
    user_only("group_as_text", group(text("0")) + shell(text("0"))),
    user_only("group_twice", kAdminShell + group(integer(0))),
    user_only("group_twice_disagreeing", group(integer(1)) + group(integer(0))),
    user_only("group_of_another_vendor",
              vendor_attribute(kVendor + 1, 100, integer(0)) + shell(integer(0))),
    user_only("group_in_a_vendor_value_that_does_not_tile",
              attribute(26, integer(kVendor) + attribute(100, integer(0)) + Octets{101, 9, 0}) +
                  shell(integer(0))),
    user_only("group_in_a_sub_attribute_of_length_1",
              attribute(26, integer(kVendor) + Octets{100, 1, 0, 0, 0, 0})),
    user_only("vendor_value_shorter_than_its_number", attribute(26, {0, 0, 0})),
    user_only("huge_vendor_values",
              attribute(26, integer(kVendor) + attribute(100, Octets(247, 0))) +
                  attribute(26, integer(kVendor) + attribute(101, Octets(247, 0)))),
};

class RadiusHostile : public AccountFiles, public ::testing::WithParamInterface<Case> {};

TEST_P(RadiusHostile, NothingButAVerifiedAcceptMakesAnAccount) {
  const Case& c = GetParam();
  SignatureRequired required(c.signature_required);
  qtest::RadiusResponder responder("127.0.0.1", c.script);
  RadiusServerSettings s{};
  std::snprintf(s.server1, sizeof s.server1, "127.0.0.1");
  std::snprintf(s.server2, sizeof s.server2, "127.0.0.1");
  s.timeout = 1;
  std::snprintf(s.secret, sizeof s.secret, "%s", kSecret);
  EXPECT_EQ(radius_login("mallory", "pw", nullptr, &s), c.result);
  if (c.gid == 0) {
    EXPECT_EQ(passwd_text(), kBasePasswd);
    EXPECT_EQ(shadow_text(), kBaseShadow);
  } else {
    EXPECT_EQ(field(passwd_text(), "mallory", 3), std::to_string(c.gid));
    EXPECT_EQ(field(passwd_text(), "mallory", 6), c.shell);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RadiusHostile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class RadiusExchange : public AccountFiles {
 protected:
  static RadiusServerSettings settings() {
    RadiusServerSettings s{};
    std::snprintf(s.server1, sizeof s.server1, "127.0.0.1");
    std::snprintf(s.server2, sizeof s.server2, "127.0.0.1");
    s.timeout = 1;
    std::snprintf(s.secret, sizeof s.secret, "%s", kSecret);
    return s;
  }
};

// An unsigned reject from the first server is no answer (while a signature
// is required): the login waits out both of its attempts there, then asks
// the second server, whose word counts. Believed, it ends the exchange with
// the first server at once.
TEST_F(RadiusExchange, UnsignedRejectIsWaitedOutUnlessNotRequired) {
  qtest::RadiusResponder first("127.0.0.1", [](const RadiusRequest& r) {
    ReplySpec s = honest(3, {});
    s.message_authenticator = false;
    return std::vector<RadiusDatagram>{sent(r, s)};
  });
  qtest::RadiusResponder second("127.0.0.2", [](const RadiusRequest& r) {
    return std::vector<RadiusDatagram>{sent(r, honest())};
  });
  auto s = settings();
  std::snprintf(s.server2, sizeof s.server2, "127.0.0.2");
  {
    SignatureRequired required(true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(radius_login("mallory", "pw", nullptr, &s), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(first.requests().size(), 2u);
    EXPECT_EQ(second.requests().size(), 1u);
  }
  {
    SignatureRequired required(false);
    EXPECT_EQ(radius_login("mallory", "pw", nullptr, &s), 0);
    EXPECT_EQ(first.requests().size(), 3u) << "the reject was believed: no second attempt";
    EXPECT_EQ(second.requests().size(), 2u);
  }
}

// Each request is new: a reply recorded for one cannot pass for another.
TEST_F(RadiusExchange, RequestsHaveFreshIdentifiersAndAuthenticators) {
  qtest::RadiusResponder responder("127.0.0.1", [](const RadiusRequest& r) {
    return std::vector<RadiusDatagram>{sent(r, honest(3, {}))};
  });
  auto s = settings();
  for (int i = 0; i < 8; ++i) ASSERT_EQ(radius_login("mallory", "pw", nullptr, &s), 2);
  const auto requests = responder.requests();
  ASSERT_EQ(requests.size(), 16u);
  std::set<std::string> authenticators;
  std::set<uint8_t> ids;
  for (const auto& r : requests) {
    authenticators.insert(std::string(r.authenticator.begin(), r.authenticator.end()));
    ids.insert(r.id);
  }
  EXPECT_EQ(authenticators.size(), requests.size());
  EXPECT_GT(ids.size(), 4u) << "identifiers drawn at random, not counted from a fixed start";
}

// A User-Name holds at least one byte: an empty name is refused unsent.
TEST_F(RadiusExchange, EmptyNameIsRefusedUnsent) {
  qtest::RadiusResponder responder("127.0.0.1", [](const RadiusRequest& r) {
    return std::vector<RadiusDatagram>{sent(r, honest())};
  });
  auto s = settings();
  EXPECT_EQ(radius_login("", "pw", nullptr, &s), -1);
  EXPECT_TRUE(responder.requests().empty());
  EXPECT_EQ(passwd_text(), kBasePasswd);
}

// Descriptors this process has open, by number (not the one the listing
// itself used).
std::set<int> open_descriptors() {
  std::set<int> out;
  for (const std::string& name : quorlan::testbed::list_dir("/proc/self/fd"))
    if (::fcntl(std::stoi(name), F_GETFD) != -1) out.insert(std::stoi(name));
  return out;
}

// While the exchange waits its socket is close-on-exec (a program the
// caller starts meanwhile inherits nothing); once it ends, on every way out,
// it is gone.
TEST_F(RadiusExchange, TheSocketIsCloseOnExecAndGoneOnEveryPath) {
  std::set<int> before;
  std::vector<int> inheritable;
  auto record = [&](const RadiusRequest&) {
    for (int fd : open_descriptors())
      if (!before.count(fd) && !(::fcntl(fd, F_GETFD) & FD_CLOEXEC)) inheritable.push_back(fd);
  };
  int reply = 2;  // what the responder answers: accept, reject, or nothing
  qtest::RadiusResponder responder("127.0.0.1", [&](const RadiusRequest& r) {
    record(r);
    if (reply == 0) return std::vector<RadiusDatagram>{};
    return std::vector<RadiusDatagram>{sent(r, honest(static_cast<uint8_t>(reply)))};
  });
  before = open_descriptors();
  auto s = settings();
  EXPECT_EQ(radius_login("mallory", "pw", nullptr, &s), 0);
  reply = 3;
  EXPECT_EQ(radius_login("mallory", "pw", nullptr, &s), 2);
  reply = 0;
  EXPECT_EQ(radius_login("mallory", "pw", nullptr, &s), 1);
  std::snprintf(s.server2, sizeof s.server2, "no-such-host.invalid");
  EXPECT_EQ(radius_login("mallory", "pw", nullptr, &s), -1);
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_TRUE(inheritable.empty()) << inheritable.front();
}

// Several processes log in at once: each gets its own answer and account.
TEST_F(RadiusExchange, ConcurrentLoginsInSeveralProcesses) {
  qtest::RadiusResponder responder("127.0.0.1", [](const RadiusRequest& r) {
    // The reply to one request, sent twice among the others' traffic.
    return std::vector<RadiusDatagram>{sent(r, honest(2, {})), sent(r, honest(2, {}))};
  });
  constexpr int kProcesses = 6;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto s = settings();
      const std::string name = "user" + std::to_string(i);
      ::_exit(radius_login(name.c_str(), ("pw" + name).c_str(), nullptr, &s) == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int i = 0; i < kProcesses; ++i)
    EXPECT_EQ(field(passwd_text(), "user" + std::to_string(i), 3), std::to_string(kUserGid));
}

}  // namespace
