// The sandbox reports why it cannot be entered instead of ending the
// process, and a stage below a directory it covers still works.
#include "testbed/sandbox.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "testbed/util.h"
#include "tests/support/capture.h"

namespace {

// enter_sandbox in a child process (this one is inside already): its
// result and error text.
struct Outcome {
  bool entered = false;
  std::string error;
  std::string passwd;  // /etc/passwd as the child saw it inside
};

// `depth` sandboxes, each entered inside the one before (in a child of
// its own); the innermost reports.
Outcome enter_in_child(const std::string& stage, int depth = 1) {
  // The child reports on its standard output, which stdout_of captures.
  const std::string got = qtest::stdout_of([&] {
    pid_t pid = ::fork();
    if (pid == 0) {
      std::string error;
      const bool entered = quorlan::testbed::enter_sandbox(stage.c_str(), error);
      if (entered && depth > 1) {
        quorlan::testbed::make_dirs("/var/tmp/inner-stage");
        const Outcome inner = enter_in_child("/var/tmp/inner-stage", depth - 1);
        std::printf("%d%s\n%s", inner.entered ? 1 : 0, inner.error.c_str(), inner.passwd.c_str());
      } else {
        std::printf("%d%s\n%s", entered ? 1 : 0, error.c_str(),
                    quorlan::testbed::read_file("/etc/passwd").value_or("<unreadable>").c_str());
      }
      std::fflush(stdout);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
  });
  Outcome o;
  o.entered = !got.empty() && got[0] == '1';
  const size_t end = got.find('\n');
  o.error = got.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  if (end != std::string::npos) o.passwd = got.substr(end + 1);
  return o;
}

TEST(Sandbox, AMissingStageIsReportedWithItsPathAndCause) {
  Outcome o = enter_in_child("/nonexistent/stage");
  EXPECT_FALSE(o.entered);
  EXPECT_EQ(o.error,
            "cannot mount a tmpfs on the stage /nonexistent/stage: No such file or directory");
}

TEST(Sandbox, AStageBelowCoveredDirectoriesWorks) {
  // /var/tmp and /tmp are both covered once inside: the stage's tmpfs is
  // reached through a descriptor, then moved where the sandbox keeps it.
  for (const std::string parent : {"/var/tmp/home-below-var", "/tmp/stage-in-tmp"}) {
    quorlan::testbed::make_dirs(parent + "/stage");
    quorlan::testbed::write_file("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    Outcome o = enter_in_child(parent + "/stage");
    EXPECT_TRUE(o.entered) << parent << ": " << o.error;
    EXPECT_EQ(o.passwd, "root:x:0:0:root:/root:/bin/sh\n") << parent;
  }
}

// Inside this test's sandbox, two more: the kernel stacks overlays two
// deep at most (one fewer where the root is an overlay, as in containers),
// so the innermost lays link farms into the sandbox around it.
TEST(Sandbox, ASandboxInsideSandboxesStillEnters) {
  quorlan::testbed::make_dirs("/var/tmp/outer-stage");
  quorlan::testbed::write_file("/etc/passwd",
                               "root:x:0:0:root:/root:/bin/sh\nnested:x:7:7::/:/bin/sh\n");
  Outcome o = enter_in_child("/var/tmp/outer-stage", 2);
  EXPECT_TRUE(o.entered) << o.error;
  EXPECT_EQ(o.passwd, "root:x:0:0:root:/root:/bin/sh\nnested:x:7:7::/:/bin/sh\n");
}

}  // namespace
