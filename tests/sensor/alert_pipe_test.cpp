// SendAlert on the sandbox's real named pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quorlan/sensor.h"
#include "sensor/sensor_internal.h"
#include "testbed/util.h"
#include "tests/sensor/alert_pipe_fixture.h"

namespace {

using sensortest::Alert;
using sensortest::AlertPipe;
using sensortest::kAlertPipe;
using sensortest::returns_promptly;

TEST(AlertPipe, ReaderGetsEveryMessageWhole) {
  AlertPipe pipe;
  SendAlert(1, 15, 0, 0);
  SendAlert(0, 255, 7, 9);
  SendAlert(2, 0, 0, 1);
  auto got = pipe.drain();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (Alert{1, 15, 0, 0}));
  EXPECT_EQ(got[1], (Alert{0, 255, 7, 9}));
  EXPECT_EQ(got[2], (Alert{2, 0, 0, 1}));
  EXPECT_EQ(pipe.leftover(), 0u);
}

TEST(AlertPipe, NeverBlocksAndNeverCreates) {
  ::unlink(kAlertPipe);
  EXPECT_TRUE(returns_promptly([] { SendAlert(1, 15, 0, 0); }));
  EXPECT_FALSE(quorlan::testbed::exists(kAlertPipe))
      << "the daemon creates the pipe, never the sender";

  AlertPipe no_reader(false);
  EXPECT_TRUE(returns_promptly([] { SendAlert(1, 15, 0, 0); })) << "pipe without a reader";

  // A reader that stopped reading: the pipe fills up and the sender must
  // still come back at once.
  no_reader.open_reader();
  int writer = ::open(kAlertPipe, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  char fill[4096] = {};
  while (::write(writer, fill, sizeof fill) > 0) {
  }
  while (::write(writer, fill, 1) > 0) {
  }
  ::close(writer);
  EXPECT_TRUE(returns_promptly([] { SendAlert(1, 15, 0, 0); })) << "full pipe";
}

TEST(AlertPipe, WritesOnlyANamedPipe) {
  ::unlink(kAlertPipe);
  quorlan::testbed::write_file("/tmp/target", "precious");
  ASSERT_EQ(::symlink("/tmp/target", kAlertPipe), 0);
  SendAlert('X', 'X', 'X', 'X');
  EXPECT_EQ(quorlan::testbed::read_file("/tmp/target").value_or(""), "precious");
  ::unlink(kAlertPipe);

  quorlan::testbed::write_file(kAlertPipe, "file");
  SendAlert('X', 'X', 'X', 'X');
  EXPECT_EQ(quorlan::testbed::read_file(kAlertPipe).value_or(""), "file");
  ::unlink(kAlertPipe);
}

TEST(AlertPipe, ReaderGoneRaisesNoSigpipe) {
  // The reader may close between the sender's open and its write; with
  // SIGPIPE at its default that write would end the calling program.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  int writer = fds[1];
  EXPECT_TRUE(returns_promptly([writer] {
    ::signal(SIGPIPE, SIG_DFL);
    const unsigned char msg[4] = {1, 15, 0, 0};
    if (quorlan::sensor::write_alert(writer, msg)) ::_exit(2);
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) ::_exit(3);  // would fire once unblocked
  }));
  ::close(writer);
}

}  // namespace
