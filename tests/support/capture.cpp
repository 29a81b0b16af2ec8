/*
 * Points descriptor 1 at a pipe while a callback runs, then restores it and reads back what was
 * written.
 */
#include "tests/support/capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace qtest {

std::string stdout_of(const std::function<void()>& fn) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return "<no pipe>";
  std::fflush(stdout);
  int saved = ::dup(1);
  ::dup2(p[1], 1);
  fn();
  // Flushed before descriptor 1 is restored, or buffered text would miss the pipe.
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(p[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  return out;
}

}  // namespace qtest
