// The C edge: what an exported function returns and leaves in errno when
// its body throws, and that a body that returns is left alone.
#include "base/c_edge.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace {

using quorlan::base::c_edge;

struct Case {
  const char* name;
  std::function<void()> thrower;
  int want_errno;
};

// Each exception reaches the caller as the documented failure result, and
// the output promised on failure is made exactly once.
TEST(CEdge, AnExceptionBecomesTheFailureResultWithItsErrno) {
  const Case cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, ENOMEM},
      {"growth past max_size", [] { std::string().reserve(std::string().max_size() + 1); },
       quorlan::base::kEdgeFaultErrno},
      {"runtime_error", [] { throw std::runtime_error("x"); }, quorlan::base::kEdgeFaultErrno},
      {"not an exception class", [] { throw 7; }, quorlan::base::kEdgeFaultErrno},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int cleared = 0;
    errno = 0;
    int rc = c_edge(
        -1,
        [&] {
          c.thrower();
          return 5;
        },
        [&] { ++cleared; });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(errno, c.want_errno);
    EXPECT_EQ(cleared, 1);
  }
}

// A body that returns, whatever it returns (a failure of its own included),
// keeps its result and its errno, and the failure output is not made.
TEST(CEdge, AReturningBodyKeepsItsResultAndErrno) {
  int cleared = 0;
  errno = 0;
  EXPECT_EQ(c_edge(
                -1, [] { return 3; }, [&] { ++cleared; }),
            3);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(c_edge(0,
                   [] {
                     errno = ENOENT;
                     return -1;
                   }),
            -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(cleared, 0);
}

// The result type is the function's, also when the failure is written as
// a named constant of an enumeration.
TEST(CEdge, TheFailureConvertsToTheBodysResultType) {
  enum Code { kFailed = -1 };
  EXPECT_EQ(c_edge(kFailed, []() -> int { throw std::bad_alloc(); }), -1);
  EXPECT_EQ(c_edge(nullptr, []() -> const char* { throw std::bad_alloc(); }), nullptr);
}

}  // namespace
