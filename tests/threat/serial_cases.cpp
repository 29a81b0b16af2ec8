// The hostile neighbour's cases for the serial subsystem (see cases.h).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/unique_fd.h"
#include "quorlan/notify.h"
#include "quorlan/serial.h"
#include "testbed/syslog_receiver.h"
#include "tests/serial/line_fixture.h"
#include "tests/support/attacker.h"
#include "tests/support/shm_fixture.h"
#include "tests/threat/cases.h"

namespace threat {
namespace {

using quorlan::base::unique_fd;

// A terminal of root's that another session uses: a pty whose slave a
// session leader of its own has as its controlling terminal, mode 0600.
class OtherSessionsTerminal {
 public:
  OtherSessionsTerminal() {
    master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) std::abort();
    path_ = ::ptsname(master_.get());
    holder_ = std::make_unique<qtest::ProcessHold>([this] {
      // Opened without O_NOCTTY by a session leader: its controlling terminal.
      return ::setsid() > 0 && ::open(path_.c_str(), O_RDWR) >= 0;
    });
    if (!holder_->holding()) std::abort();
    ::chmod(path_.c_str(), 0600);
    // The root caller's own look at the line, which changes nothing.
    watch_.reset(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!watch_) std::abort();
  }
  const std::string& path() const { return path_; }
  int master() const { return master_.get(); }
  termios settings() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(watch_.get(), &t), 0);
    return t;
  }
  int queued_input() const {
    int n = -1;
    EXPECT_EQ(::ioctl(watch_.get(), FIONREAD, &n), 0);
    return n;
  }

 private:
  unique_fd master_, watch_;
  std::string path_;
  std::unique_ptr<qtest::ProcessHold> holder_;
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

void device_text_names_another_terminal() {
  // Room for a long device text in the heap, which the attacker overwrites.
  qtest::ShmDatabase db({.fill = [](ConfigSegment& c) {
    qtest::ShmDatabase::set_text(c.ports[1].device, "ttyS0...................");
  }});
  OtherSessionsTerminal victim;
  // What the other session typed and has not read yet.
  ASSERT_EQ(::write(victim.master(), "typed\n", 6), 6);
  const termios before = victim.settings();
  // The pty hands input to the line discipline a moment later.
  for (int i = 0; i < 100 && victim.queued_input() < 6; ++i) ::usleep(10000);
  const int queued = victim.queued_input();
  ASSERT_EQ(queued, 6);

  // The attacker attaches the database on its own (mode 0666) and points
  // port 1's device text at that terminal.
  const uintptr_t offset = db.port(1).device - quorlan_addr(&db.cfg());
  const std::string target = victim.path();
  const int id = db.config_id();
  ASSERT_EQ(qtest::as_attacker([&] {
              void* seg = ::shmat(id, nullptr, 0);
              if (seg == reinterpret_cast<void*>(-1)) return 1;
              std::memcpy(static_cast<char*>(seg) + offset, target.c_str(), target.size() + 1);
              return 0;
            }),
            0);
  ASSERT_EQ(qtest::ShmDatabase::str(db.port(1).device), target);

  quorlan::testbed::SyslogReceiver log;
  nsyslog(LOG_ERR, "warm-up");  // the logger's socket opens with its first line
  ASSERT_TRUE(log.wait_for(1));
  log.clear();
  termios saved{};
  int fd = serial_open(&db.port(1), 1, &saved);
  EXPECT_EQ(fd, -1) << "the root caller opened " << target;
  if (fd >= 0) ::close(fd);
  EXPECT_TRUE(same_settings(victim.settings(), before)) << "the other session's line changed";
  EXPECT_EQ(victim.queued_input(), queued) << "what the other session typed was thrown away";
  ASSERT_TRUE(log.wait_for(1));
  EXPECT_NE(log.lines().back().text.find(target + ": the controlling terminal of another session"),
            std::string::npos)
      << log.lines().back().text;
}

}  // namespace threat
