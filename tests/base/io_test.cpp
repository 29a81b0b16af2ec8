// base::retry_eintr: what is retried, what is handed back, and errno.
#include "base/io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace {

struct Outcome {
  int rc;
  int error;  // errno left by the call when rc is -1
};

struct Case {
  const char* name;
  std::vector<Outcome> script;  // what the call answers, one per call
  int want_rc;
  int want_errno;  // checked when want_rc is -1
  size_t want_calls;
};

TEST(RetryEintr, RetriesOnlyTheInterruptedCall) {
  const Case cases[] = {
      {"success at once", {{7, 0}}, 7, 0, 1},
      {"interrupted twice, then a result", {{-1, EINTR}, {-1, EINTR}, {3, 0}}, 3, 0, 3},
      {"zero is a result", {{-1, EINTR}, {0, 0}}, 0, 0, 2},
      {"EAGAIN is handed back", {{-1, EAGAIN}, {5, 0}}, -1, EAGAIN, 1},
      {"another failure keeps its errno", {{-1, EINTR}, {-1, EIO}, {5, 0}}, -1, EIO, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t calls = 0;
    const int rc = quorlan::base::retry_eintr([&] {
      const Outcome& o = c.script.at(calls++);
      errno = o.error;
      return o.rc;
    });
    EXPECT_EQ(rc, c.want_rc);
    EXPECT_EQ(calls, c.want_calls);
    if (c.want_rc == -1) {
      EXPECT_EQ(errno, c.want_errno);
    }
  }
}

}  // namespace
