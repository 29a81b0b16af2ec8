// The default gateway as the route program shows it: the fixed pipeline
// of the interface, run by the shell, its first line taken.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "base/c_edge.h"
#include "base/io.h"
#include "base/spawn.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "quorlan/sys.h"
#include "sys/net.h"

namespace quorlan::sys {
namespace {

// fgets of an 80-byte buffer: the first line counts up to 79 characters.
constexpr size_t kLineMax = 79;

// Runs the shell text with its standard output on a pipe; the output's
// first kLineMax + 1 bytes in `first`. false when the shell cannot start.
bool run_pipeline(const char* command, std::string& first) noexcept {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  base::unique_fd read_end(fds[0]), write_end(fds[1]);

  // The shell and the pipeline's programs start clean and are found on the
  // system's fixed PATH, not the caller's.
  const char* argv[] = {base::kShell, "-c", command, nullptr};
  pid_t pid = base::spawn(argv, {.in = -1, .out = write_end.get(), .err = -1});
  write_end.reset();
  if (pid < 0) return false;

  // Read to the end so that the pipeline never dies of a closed pipe.
  char buf[256];
  for (;;) {
    const ssize_t n = base::retry_eintr([&] { return ::read(read_end.get(), buf, sizeof buf); });
    if (n <= 0) break;
    size_t keep = kLineMax + 1 - std::min(first.size(), kLineMax + 1);
    first.append(buf, std::min(static_cast<size_t>(n), keep));
  }
  base::wait_child(pid);
  return true;
}

}  // namespace
}  // namespace quorlan::sys

using namespace quorlan;

extern "C" {

int get_sys_default_gateway(char* out) noexcept {
  if (out) out[0] = '\0';
  return base::c_edge(0, [&] {
    std::string output;
    output.reserve(sys::kLineMax + 1);
    if (!sys::run_pipeline(sys::kRouteCommand, output)) return 0;
    std::string_view line(output);
    line = line.substr(0, std::min(line.size(), sys::kLineMax));
    line = line.substr(0, std::min(line.find('\n'), line.size()));
    if (out) base::copy_text(out, sys::kAddressText, line);
    return 1;
  });
}

}  // extern "C"
