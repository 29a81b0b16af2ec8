// PAM service files: every template byte for byte against golden files, the
// code shift of the web and command-line files, the second-server copy, and
// the settings that are refused.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "quorlan/auth.h"
#include "testbed/util.h"
#include "tests/auth/low_texts.h"

namespace {

using accounts_test::LowTexts;

// Writes PAM service files and compares their text with golden files, one set for a port and one
// for the web and command-line services. The fixture empties the real /etc/pam.d before each test,
// so a listing afterwards shows exactly which files a call left there. Settings refer to their
// texts by 32-bit address, so the texts live in a low mapping or, for the last fixture, partly in
// a shared memory segment, where copying the first server into the second is checked against the
// room of a heap block.
const std::string kGolden = std::string(QUORLAN_SOURCE_DIR) + "/tests/auth/golden/";

std::string golden(const std::string& dir, int code) {
  // The longest result, for INT32_MIN, has 15 characters and a terminator, which just fills the
  // buffer; code 3 gives code03.
  char name[16];
  std::snprintf(name, sizeof name, "code%02d", code);
  auto text = quorlan::testbed::read_file(kGolden + dir + "/" + name);
  if (!text) ADD_FAILURE() << "no golden file " << dir << "/" << name;
  return text.value_or("");
}

std::string pam_file(const std::string& name) {
  return quorlan::testbed::read_file("/etc/pam.d/" + name).value_or("<missing>");
}

class PamWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& name : quorlan::testbed::list_dir("/etc/pam.d"))
      quorlan::testbed::remove_tree("/etc/pam.d/" + name);
  }
  // The setting the golden files were made from.
  AuthSettings setting(int32_t code) { return accounts_test::example_setting(texts, code); }
  PortConfig port_record(int32_t code) {
    PortConfig r{};
    r.number = 7;
    r.pam_word_a = 1;
    r.pam_word_b = 1;
    r.auth = setting(code);
    return r;
  }
  // The record is a copy, but its text fields are addresses, so a text changed through them
  // changes for the caller too.
  std::string text_of(AuthSettings a, int port) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = ::open_memstream(&buf, &len);
    int rc = get_pam_cnf(f, &a, port);
    // Closing flushes the stream and settles buf and len, so both are read only after it; the
    // buffer is then the caller's to free.
    std::fclose(f);
    std::string out(buf, len);
    std::free(buf);
    return rc == 0 ? out : "<refused>";
  }

  LowTexts texts;
};

TEST_F(PamWriter, PortFilesMatchEveryTemplate) {
  for (int code = 0; code <= 17; ++code) {
    SCOPED_TRACE(code);
    PortConfig r = port_record(code);
    ASSERT_EQ(write_port_pam_conf(&r, 7), 0);
    EXPECT_EQ(pam_file("au_port7"), golden("port7", code));
  }
  EXPECT_EQ(write_port_pam_conf(nullptr, 7), -1);
  // Unknown codes are not refused: the write succeeds with the local template, not with the open
  // one of code 0.
  for (int32_t code : {18, 1000, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(code);
    PortConfig r = port_record(code);
    ASSERT_EQ(write_port_pam_conf(&r, 7), 0);
    EXPECT_EQ(pam_file("au_port7"), golden("port7", 1)) << "the local template";
  }
  EXPECT_EQ(quorlan::testbed::list_dir("/etc/pam.d"), std::vector<std::string>{"au_port7"});
}

TEST_F(PamWriter, WebAndCommandLineFilesShiftTheCode) {
  for (int code = 1; code <= 17; ++code) {
    SCOPED_TRACE(code);
    AuthSettings a = setting(code - 1);
    ASSERT_EQ(write_web_pam_conf(&a), 0);
    ASSERT_EQ(write_cli_pam_conf(&a), 0);
    for (const char* file : {"webs", "login", "sshd"})
      EXPECT_EQ(pam_file(file), golden("service", code)) << file;
  }
  // Outside the 17 codes of these lists ("none" is not one of them).
  for (int32_t stored : {17, -1, 1000, INT32_MIN, INT32_MAX}) {
    // Stored -1 would shift to 0, the code that asks nobody on a port, and INT32_MAX has no
    // successor in 32 bits; both must end at the local template.
    SCOPED_TRACE(stored);
    AuthSettings a = setting(stored);
    ASSERT_EQ(write_web_pam_conf(&a), 0);
    ASSERT_EQ(write_cli_pam_conf(&a), 0);
    for (const char* file : {"webs", "login", "sshd"})
      EXPECT_EQ(pam_file(file), golden("service", 1)) << file;
  }
  EXPECT_EQ(quorlan::testbed::list_dir("/etc/pam.d"),
            (std::vector<std::string>{"login", "sshd", "webs"}));
}

TEST_F(PamWriter, StreamTextAndNumbering) {
  EXPECT_EQ(text_of(setting(3), 7), golden("port7", 3));
  // Port 255 selects the shifted numbering of the services, so stored 4 gives template 5; with
  // port 3 below, code 0 stays 0.
  EXPECT_EQ(text_of(setting(4), 255), golden("service", 5));
  EXPECT_EQ(text_of(setting(0), 255), golden("service", 1));
  EXPECT_EQ(text_of(setting(0), 3), golden("port7", 0));
  AuthSettings a = setting(2);
  a.timeout = 0;
  // Each RADIUS server argument is server, secret and timeout joined by hyphens; a timeout of 0 is
  // written as it is.
  const std::string arg = "server=radius1.example-s3cr3t-0 server=10.0.0.2-s3cr3t-0 retry=3\n";
  EXPECT_NE(text_of(a, 9).find("serport=9 " + arg), std::string::npos) << text_of(a, 9);
  EXPECT_EQ(get_pam_cnf(nullptr, &a, 1), -1);
  // A stream that refuses the text: the failure is reported.
  FILE* read_only = std::fopen("/dev/null", "r");
  ASSERT_NE(read_only, nullptr);
  EXPECT_EQ(get_pam_cnf(read_only, &a, 1), -1);
  std::fclose(read_only);
}

TEST_F(PamWriter, EmptySecondServerTakesTheFirst) {
  struct Case {
    const char* server1;
    const char* server2;
    const char* line;  // the TACACS+ auth line
    const char* server2_after;
  };
  // A second server shorter than two characters counts as unset and takes the first, so x is
  // replaced and ab is kept. The first must itself have at least two characters: t is not copied.
  const Case cases[] = {
      {"tac1", "", "server=tac1 server=tac1 secret=s3cr3t", "tac1"},
      {"tac1", "x", "server=tac1 server=tac1 secret=s3cr3t", "tac1"},
      {"tac1", "ab", "server=tac1 server=ab secret=s3cr3t", "ab"},
      {"t", "", "server=t server= secret=s3cr3t", ""},
      {"", "", "server= server= secret=s3cr3t", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.server1) + "/" + c.server2);
    AuthSettings a = setting(6);
    a.auth_server1 = texts.add(c.server1);
    a.auth_server2 = texts.add(c.server2, 151);
    PortConfig r{};
    r.pam_word_a = r.pam_word_b = 1;
    r.auth = a;
    ASSERT_EQ(write_port_pam_conf(&r, 2), 0);
    EXPECT_NE(pam_file("au_port2").find(std::string("encrypt ") + c.line + "\n"), std::string::npos)
        << pam_file("au_port2");
    EXPECT_STREQ(LowTexts::text(r.auth.auth_server2), c.server2_after);
  }

  // No buffer at all, or a first server longer than any setting: the file
  // names the first server twice and nothing is written past a buffer.
  AuthSettings a = setting(6);
  a.auth_server2 = 0;
  EXPECT_NE(text_of(a, 1).find("server=radius1.example server=radius1.example"), std::string::npos);
  // 170 characters and a terminator need 171 bytes, more than the 151 of the second buffer.
  const std::string long_server(170, 's');
  a.auth_server1 = texts.add(long_server);
  a.auth_server2 = texts.add("", 151);
  EXPECT_NE(text_of(a, 1).find("server=" + long_server + " server=" + long_server + " "),
            std::string::npos);
  EXPECT_STREQ(LowTexts::text(a.auth_server2), "");
}

TEST_F(PamWriter, RefusedSettingsLeaveTheOldFile) {
  AuthSettings good = setting(3);
  ASSERT_EQ(write_web_pam_conf(&good), 0);
  const std::string before = pam_file("webs");

  // A RADIUS server argument has 199 characters at most.
  const std::string fits(199 - std::string("-s3cr3t-5").size(), 'r');
  AuthSettings a = setting(3);
  // The limit covers the whole argument: -s3cr3t-5 takes 9 characters, which leaves 190 for the
  // server. One more r below makes 200 and is refused.
  a.auth_server1 = texts.add(fits);
  a.auth_server2 = texts.add("", 200);
  EXPECT_NE(text_of(a, 255), "<refused>");
  a.auth_server1 = texts.add(fits + "r");
  EXPECT_EQ(write_web_pam_conf(&a), -1);
  EXPECT_EQ(write_cli_pam_conf(&a), -1);
  EXPECT_STREQ(LowTexts::text(a.auth_server2), "") << "a refused setting changes no record";
  a.auth_type = 5;  // TACACS+ (shifted): no RADIUS argument, no limit
  EXPECT_EQ(write_web_pam_conf(&a), 0);
  // The TACACS+ write above replaced the file, so the good setting goes back in for the final
  // comparison with before.
  ASSERT_EQ(write_web_pam_conf(&good), 0);

  // A line break would add a rule to the stack.
  for (const char* hostile : {"x\nauth sufficient pam_permit.so", "x\rauth"}) {
    for (int field = 0; field < 6; ++field) {
      // The code is picked so that the stack uses the field under test, both as stored for the
      // port and shifted for the web: 7 and 8 are TACACS+, 11 and 12 Kerberos, 15 and 16 LDAP.
      AuthSettings h = setting(field < 3 ? 7 : (field < 5 ? 11 : 15));
      quorlan_addr_t* targets[] = {&h.auth_server1, &h.auth_server2, &h.secret,
                                   &h.auth_realm1,  &h.auth_realm2,  &h.ldap_search_base};
      *targets[field] = texts.add(hostile);
      EXPECT_EQ(write_web_pam_conf(&h), -1) << field;
      PortConfig r{};
      r.pam_word_a = r.pam_word_b = 1;
      r.auth = h;
      testing::internal::CaptureStdout();
      EXPECT_EQ(write_port_pam_conf(&r, 4), -1);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
  }
  EXPECT_EQ(pam_file("webs"), before);
  EXPECT_EQ(quorlan::testbed::list_dir("/etc/pam.d"), std::vector<std::string>{"webs"});
}

TEST_F(PamWriter, PortRecordFlagsAndWriteFailures) {
  // Either word at 0 means no file for the port, which counts as success.
  for (auto [a, b] : {std::pair{0, 1}, {1, 0}, {0, 0}}) {
    PortConfig r = port_record(1);
    r.pam_word_a = a;
    r.pam_word_b = b;
    EXPECT_EQ(write_port_pam_conf(&r, 7), 0);
  }
  EXPECT_TRUE(quorlan::testbed::list_dir("/etc/pam.d").empty());

  // A path that cannot be replaced.
  quorlan::testbed::make_dirs("/etc/pam.d/au_port7");
  PortConfig r = port_record(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_port_pam_conf(&r, 7), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r\nError writing to temporary file.");

  quorlan::testbed::make_dirs("/etc/pam.d/sshd");
  AuthSettings a = setting(0);
  // The login file is written before sshd, and a failure at the second does not undo the first, so
  // -1 can leave one new file.
  EXPECT_EQ(write_cli_pam_conf(&a), -1);
  EXPECT_EQ(pam_file("login"), golden("service", 1)) << "login was rewritten first";
  EXPECT_EQ(quorlan::testbed::list_dir("/etc/pam.d"),
            (std::vector<std::string>{"au_port7", "login", "sshd"}));
}

TEST_F(PamWriter, ModesAreKeptOrTakenFromTheUmask) {
  AuthSettings a = setting(0);
  // A new file starts from 0666, and 0666 without the bits of 027 is 0640. The umask belongs to
  // the whole process, so it is put back right after the write.
  mode_t old = ::umask(027);
  ASSERT_EQ(write_web_pam_conf(&a), 0);
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat("/etc/pam.d/webs", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::chmod("/etc/pam.d/webs", 0604), 0);
  ASSERT_EQ(write_web_pam_conf(&a), 0);
  ASSERT_EQ(::stat("/etc/pam.d/webs", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
}

TEST_F(PamWriter, ReadersSeeTheOldOrTheNewStack) {
  AuthSettings local = setting(0), ldap = setting(16);
  const std::string texts_seen[] = {golden("service", 1), golden("service", 17)};
  // The file must exist before the reader starts, since a missing file counts as torn.
  ASSERT_EQ(write_web_pam_conf(&local), 0);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  std::thread reader([&] {
    while (!done) {
      std::string now = pam_file("webs");
      if (now != texts_seen[0] && now != texts_seen[1]) ++torn;
      ++reads;
    }
  });
  for (int i = 0; i < 500; ++i) ASSERT_EQ(write_web_pam_conf(i % 2 ? &local : &ldap), 0);
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_EQ(quorlan::testbed::list_dir("/etc/pam.d"), std::vector<std::string>{"webs"});
}

// ---- texts in the shared heap ----------------------------------------------

// A ConfigSegment at its fixed address with three allocated heap blocks.
class SharedHeapText : public PamWriter {
 protected:
  void SetUp() override {
    PamWriter::SetUp();
    // IPC_EXCL makes this fail if a segment with the key exists, so the test does not write into
    // one already there. A new segment is all zeros, so used_list starts empty.
    id_ = ::shmget(static_cast<key_t>(QUORLAN_CFG_SHM_KEY), QUORLAN_CFG_SHM_SIZE(4),
                   IPC_CREAT | IPC_EXCL | 0666);
    ASSERT_GE(id_, 0);
    void* at = ::shmat(id_, quorlan_ptr(QUORLAN_CFG_ATTACH_ADDR), 0);
    ASSERT_EQ(at, quorlan_ptr(QUORLAN_CFG_ATTACH_ADDR));
    seg_ = static_cast<ConfigSegment*>(at);
    seg_->magic = QUORLAN_CFG_MAGIC;
    heap_ = reinterpret_cast<char*>(seg_) + QUORLAN_CFG_HEADER_SIZE;
  }
  void TearDown() override {
    ::shmdt(seg_);
    ::shmctl(id_, IPC_RMID, nullptr);
  }
  // Allocated block at heap offset `offset` of `size` bytes holding `text`.
  quorlan_addr_t block(size_t offset, int32_t size, const char* text) {
    // The size counts the 16-byte header in front of the payload, so a block of 48 holds 32 bytes
    // of text with its terminator. The strcpy below does not check this: callers must pass a text
    // that fits.
    auto* b = reinterpret_cast<ShmBlock*>(heap_ + offset);
    b->refcount = 1;
    b->size = size;
    b->next = seg_->used_list;
    seg_->used_list = quorlan_addr(b);
    std::strcpy(reinterpret_cast<char*>(b + 1), text);
    return quorlan_addr(b + 1);
  }

  int id_ = -1;
  ConfigSegment* seg_ = nullptr;
  char* heap_ = nullptr;
};

TEST_F(SharedHeapText, CopyOnlyIntoABlockWithRoom) {
  const std::string first = "radius-primary.example";  // 22 characters
  // The blocks lie without gaps at 0 to 48, 48 to 80 and 80 to 128, so an overrun of small would
  // land in the header of large, which guard points at.
  quorlan_addr_t server1 = block(0, 48, first.c_str());
  quorlan_addr_t small = block(48, 32, "");   // 16 bytes of payload
  quorlan_addr_t large = block(80, 48, "y");  // 32 bytes of payload
  std::memset(quorlan_ptr(small + 1), '#', 15);
  const char* guard = static_cast<const char*>(quorlan_ptr(small)) + 16;
  const std::string next_block(guard, 16);

  PortConfig& r = seg_->ports[3];
  r.pam_word_a = r.pam_word_b = 1;
  r.auth = setting(7);
  r.auth.auth_server1 = server1;
  // The copy needs 23 bytes with its terminator: too many for the 16 of small, while large has 32.
  r.auth.auth_server2 = small;
  ASSERT_EQ(write_port_pam_conf(&r, 3), 0);
  EXPECT_NE(pam_file("au_port3").find("server=" + first + " server=" + first + " "),
            std::string::npos);
  EXPECT_STREQ(LowTexts::text(small), "") << "no room: the record stays";
  EXPECT_EQ(std::string(guard, 16), next_block);

  r.auth.auth_server2 = large;
  ASSERT_EQ(write_port_pam_conf(&r, 3), 0);
  EXPECT_EQ(LowTexts::text(large), first);

  // A heap address that no allocated block holds is never written.
  quorlan_addr_t loose = quorlan_addr(heap_ + 1024);
  r.auth.auth_server2 = loose;
  ASSERT_EQ(write_port_pam_conf(&r, 3), 0);
  EXPECT_STREQ(LowTexts::text(loose), "");
}

}  // namespace
