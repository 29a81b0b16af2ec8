#include "tools/secret_input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace quorlan::tool::secret_input {
namespace {

// Longer than any setting may hold: more is not read.
constexpr size_t kMaxInput = 4096;

// The terminal's echo off while the object lives.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    on_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (on_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool on_ = false;
};

}  // namespace

std::optional<std::string> read_value(const std::string& label, std::string& error) {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  if (terminal) std::fprintf(stderr, "%s: ", label.c_str());
  // A terminal gives one line; a pipe or a file all it holds, so that a
  // second line is refused rather than dropped.
  std::string value;
  bool got = false;
  int cause = 0;
  {
    std::optional<EchoOff> echo_off;
    if (terminal) echo_off.emplace();
    char* line = nullptr;
    size_t room = 0;
    errno = 0;
    for (ssize_t n; (n = ::getline(&line, &room, stdin)) >= 0;) {
      got = true;
      value.append(line, static_cast<size_t>(n));
      if (terminal || value.size() > kMaxInput) break;
    }
    cause = std::ferror(stdin) ? errno : 0;
    std::free(line);
  }
  if (terminal) std::fputc('\n', stderr);
  if (!got || cause) {
    error = "no value on standard input for " + label +
            (cause ? std::string(": ") + std::strerror(cause) : std::string());
    return std::nullopt;
  }
  if (!value.empty() && value.back() == '\n') value.pop_back();
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return value;
}

}  // namespace quorlan::tool::secret_input
