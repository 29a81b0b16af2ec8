// Exported functions under an allocation failure: each returns the failure
// result its header documents, with errno ENOMEM, and leaves the outputs
// its header promises. Allocation fails through a replaced operator new,
// armed only around the call.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>

#include "quorlan/auth.h"
#include "quorlan/conf.h"
#include "quorlan/notify.h"
#include "quorlan/shm.h"
#include "quorlan/sys.h"

namespace {
bool g_fail_new = false;
}  // namespace

void* operator new(std::size_t size) {
  if (g_fail_new) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Runs `call` with every allocation failing; its result and errno.
std::pair<int, int> without_memory(const std::function<int()>& call) {
  errno = 0;
  g_fail_new = true;
  int rc = call();
  int error = errno;
  g_fail_new = false;
  return {rc, error};
}

struct Case {
  const char* name;
  std::function<int()> call;
  int failure;
};

TEST(EdgeAllocation, TheDocumentedFailureWithEnomem) {
  static char value[200] = "stale";
  static char gateway[16] = "stale";
  const Case cases[] = {
      {"check_sensor_users", [] { return check_sensor_users("alice", 1); }, -1},
      {"get_port_gruser", [] { return get_port_gruser(&menulist118111, value, 1, 0, nullptr); },
       -1},
      {"add_port_gruser", [] { return add_port_gruser(&menulist118111, "bob", 1, 0, nullptr); },
       -1},
      // A command longer than a string holds without allocating.
      {"send_snmp_trap", [] { return send_snmp_trap("-v2c -c public 127.0.0.1 '' .1.3.6.1"); }, -1},
      {"get_sys_default_gateway", [] { return get_sys_default_gateway(gateway); }, 0},
      // These have no failure result: 0, and errno tells the failure.
      {"copy_port_settings", [] { return copy_port_settings(0, 1, 2, nullptr); }, 0},
      {"copy_port_access", [] { return copy_port_access(1, 2, nullptr); }, 0},
      {"set_inc_tcp_port", [] { return set_inc_tcp_port(4001, nullptr); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [rc, error] = without_memory(c.call);
    EXPECT_EQ(rc, c.failure);
    EXPECT_EQ(error, ENOMEM);
  }
  // The buffers the headers promise to clear on failure are cleared.
  EXPECT_STREQ(value, "");
  EXPECT_STREQ(gateway, "");
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The file writers fail before they change anything: a PAM file is
// rendered before it is written, and a path is built before it is used.
TEST(EdgeAllocation, FileWritersChangeNothing) {
  char dir_template[] = "/tmp/edge-allocation-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  // Paths longer than a string holds without allocating.
  const std::string made = dir + "/made/below";
  const std::string cnf = dir + "/settings.cnf";
  const std::string from = dir + "/from", to = dir + "/to";
  ASSERT_EQ(::mkdir(from.c_str(), 0700), 0);
  std::FILE* kept = std::fopen((from + "/kept").c_str(), "w");
  ASSERT_NE(kept, nullptr);
  std::fputs("kept\n", kept);
  std::fclose(kept);
  std::FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);

  static PortConfig record{};
  record.pam_word_a = record.pam_word_b = 1;
  static AuthSettings auth{};
  const Case cases[] = {
      {"get_pam_cnf", [&] { return get_pam_cnf(sink, &auth, 1); }, -1},
      {"write_port_pam_conf", [] { return write_port_pam_conf(&record, 1); }, -1},
      {"write_web_pam_conf", [] { return write_web_pam_conf(&auth); }, -1},
      {"write_cli_pam_conf", [] { return write_cli_pam_conf(&auth); }, -1},
      {"write_conf", [&] { return write_conf(cnf.c_str(), "key", "value"); }, -1},
      {"remove_conf", [&] { return remove_conf(cnf.c_str(), "key", nullptr); }, -1},
      {"remove_files_dir", [&] { return remove_files_dir(from.c_str()); }, -1},
      // These have no failure result: 0, and errno tells the failure.
      {"createdir", [&] { return createdir(made.c_str(), 0700); }, 0},
      {"copy_files_dir", [&] { return copy_files_dir(from.c_str(), to.c_str()); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [rc, error] = without_memory(c.call);
    EXPECT_EQ(rc, c.failure);
    EXPECT_EQ(error, ENOMEM);
  }
  std::fclose(sink);
  EXPECT_FALSE(exists(cnf));
  EXPECT_FALSE(exists(dir + "/made"));
  EXPECT_TRUE(exists(from + "/kept"));
  EXPECT_FALSE(exists(to + "/kept"));
  std::filesystem::remove_all(dir);
}

}  // namespace
