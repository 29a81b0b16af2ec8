// The syslog front end against a receiver on the sandbox's own /dev/log:
// the real datagrams glibc sends, with their tag, facility and priority.
#include <gtest/gtest.h>

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "quorlan/notify.h"
#include "testbed/syslog_receiver.h"
#include "testbed/util.h"

namespace {

class Syslog : public ::testing::Test {
 protected:
  quorlan::testbed::SyslogReceiver receiver;

  // The one line expected after `before` lines had arrived.
  quorlan::testbed::SyslogLine next(size_t before) {
    EXPECT_TRUE(receiver.wait_for(before + 1)) << "no line arrived";
    auto lines = receiver.lines();
    return lines.size() > before ? lines[before] : quorlan::testbed::SyslogLine{};
  }
};

TEST_F(Syslog, DefaultsAndErrnoText) {
  errno = ENOENT;
  nsyslog(LOG_ERR, "%s: %m", "/dev/ttyS9");
  auto line = next(0);
  EXPECT_EQ(line.tag, "syslog");
  EXPECT_EQ(line.priority, LOG_USER | LOG_ERR);
  EXPECT_EQ(line.text, "/dev/ttyS9: No such file or directory");
}

TEST_F(Syslog, BareDebugLevelIsDroppedDebugWithFacilityIsSent) {
  nsyslog(LOG_DEBUG, "dropped");
  nsyslog(LOG_DEBUG | LOG_LOCAL0, "sent %d", 135);
  auto line = next(0);
  EXPECT_EQ(line.priority, 135);
  EXPECT_EQ(line.text, "sent 135");
  EXPECT_TRUE(receiver.quiet_at(1)) << "priority 7 must send nothing";
}

TEST_F(Syslog, OpenlogTagAndFacilityRules) {
  struct Step {
    const char* ident;
    int facility;
    const char* tag;  // expected on the next message
    int priority;     // expected, for a message at LOG_NOTICE
  };
  const Step steps[] = {
      {"Zazi Zazuvir", LOG_LOCAL0, "Zazi Zazuvir", LOG_LOCAL0 | LOG_NOTICE},
      {nullptr, 0, "Zazi Zazuvir", LOG_LOCAL0 | LOG_NOTICE},  // only reopens
      {"x", 5, "x", LOG_LOCAL0 | LOG_NOTICE},                 // bits outside the mask
      {"y", 0x400, "y", LOG_LOCAL0 | LOG_NOTICE},             // beyond the mask
      {"x", 136, "x", LOG_LOCAL1 | LOG_NOTICE},
  };
  size_t n = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.tag);
    nopenlog(s.ident, 10, s.facility);
    nsyslog(LOG_NOTICE, "m%zu", n);
    auto line = next(n++);
    EXPECT_EQ(line.tag, s.tag);
    EXPECT_EQ(line.priority, s.priority);
  }
}

TEST_F(Syslog, OptionWordIsRecordedNotApplied) {
  // Had the options reached the logger, the tag would carry the process id
  // and the message would be copied to standard error.
  testing::internal::CaptureStderr();
  nopenlog("tag", LOG_PID | LOG_CONS | LOG_NDELAY | LOG_PERROR, LOG_LOCAL2);
  nsyslog(LOG_WARNING, "plain");
  auto line = next(0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(line.tag, "tag");
  EXPECT_EQ(line.priority, LOG_LOCAL2 | LOG_WARNING);
  EXPECT_EQ(err, "");
}

TEST_F(Syslog, PortFacilityPerCallAndItsAftermath) {
  nopenlog("lib", 0, LOG_LOCAL0);
  nportsyslog(LOG_DEBUG, LOG_LOCAL5, "reading %d", 1);  // no debug filter here
  auto line = next(0);
  EXPECT_EQ(line.tag, "lib");
  EXPECT_EQ(line.priority, LOG_LOCAL5 | LOG_DEBUG);
  EXPECT_EQ(line.text, "reading 1");

  // The caller's own syslog() now runs under the library's tag and the
  // facility of the last per-call message ...
  ::syslog(LOG_INFO, "own");
  line = next(1);
  EXPECT_EQ(line.tag, "lib");
  EXPECT_EQ(line.priority, LOG_LOCAL5 | LOG_INFO);
  // ... until the next nsyslog restores the default facility.
  nsyslog(LOG_INFO, "lib");
  ::syslog(LOG_INFO, "own again");
  EXPECT_TRUE(receiver.wait_for(4));
  auto lines = receiver.lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2].priority, LOG_LOCAL0 | LOG_INFO);
  EXPECT_EQ(lines[3].priority, LOG_LOCAL0 | LOG_INFO);
}

TEST_F(Syslog, CloselogResetsTagAndFacility) {
  nopenlog("before", 0, LOG_LOCAL3);
  nsyslog(LOG_INFO, "one");
  ncloselog();
  nsyslog(LOG_INFO, "two");
  auto first = next(0);
  auto second = next(1);
  EXPECT_EQ(first.tag, "before");
  EXPECT_EQ(first.priority, LOG_LOCAL3 | LOG_INFO);
  EXPECT_EQ(second.tag, "syslog");
  EXPECT_EQ(second.priority, LOG_USER | LOG_INFO);

  // Without the reset flag only the log is closed.
  nopenlog("kept", 0, LOG_LOCAL4);
  closelog_intern(0);
  nsyslog(LOG_INFO, "three");
  auto third = next(2);
  EXPECT_EQ(third.tag, "kept");
  EXPECT_EQ(third.priority, LOG_LOCAL4 | LOG_INFO);
}

}  // namespace
