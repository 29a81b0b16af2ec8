// The one-way alert pipe that wakes the alert daemon: 4-byte messages
// written whole to the daemon's named pipe, never blocking the sender.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base/io.h"
#include "base/unique_fd.h"
#include "quorlan/sensor.h"
#include "sensor/sensor_internal.h"

namespace quorlan::sensor {

// A reader that closes the pipe between our open and our write must not
// kill the caller with SIGPIPE: the signal is blocked for the write and a
// SIGPIPE the write raised is taken back before the mask is restored.
bool write_alert(int fd, const unsigned char msg[4]) noexcept {
  constexpr size_t len = 4;
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &pipe_only, &old) != 0) return false;
  sigset_t pending;
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = base::retry_eintr([&] { return ::write(fd, msg, len); });
  if (n < 0 && errno == EPIPE && !was_pending) {
    timespec zero{};
    (void)base::retry_eintr([&] { return sigtimedwait(&pipe_only, nullptr, &zero); });
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return n == static_cast<ssize_t>(len);
}

bool send_alert(const unsigned char msg[4]) noexcept {
  // Non-blocking open: with no reader it fails at once (ENXIO) instead of
  // waiting for the daemon. The path lies in a world-writable directory, so
  // a link planted there is not followed, and what was opened is checked on
  // the descriptor itself: only a named pipe that root or the caller owns
  // is written, never one another user made there to read the alerts.
  base::unique_fd fd(base::open_cloexec(kAlertPipePath, O_WRONLY | O_NONBLOCK | O_NOFOLLOW));
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
  // Four bytes are below PIPE_BUF: the write is whole or, on a full pipe,
  // fails with EAGAIN; it never arrives in pieces.
  return write_alert(fd.get(), msg);
}

}  // namespace quorlan::sensor

extern "C" {

void SendAlert(unsigned char a, unsigned char b, unsigned char c, unsigned char d) noexcept {
  const unsigned char msg[4] = {a, b, c, d};
  quorlan::sensor::send_alert(msg);
}

}  // extern "C"
