// Exported functions under an allocation failure: each returns the failure
// result its header documents, with errno ENOMEM, and leaves the outputs
// its header promises. Allocation fails through a replaced operator new,
// armed only around the call.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "quorlan/conf.h"
#include "quorlan/notify.h"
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

}  // namespace
