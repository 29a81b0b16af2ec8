// Key reader and one-line editor for the interactive programs.
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quorlan/sys.h"

namespace {

constexpr int kCtrlC = 3;
constexpr int kBackspace = 8;
constexpr int kReturn = 13;
constexpr int kEscape = 27;
constexpr int kCtrlCExitStatus = -1;  // seen by the parent as 255

// Keys already read into the standard input stream's buffer: waiting on the
// descriptor for them would stall until the next key arrives.
bool stream_has_keys() {
  return stdin->_IO_read_ptr < stdin->_IO_read_end;
}

// false when standard input cannot be waited on (closed, not selectable).
bool wait_for_input() {
  for (;;) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(STDIN_FILENO, &set);
    int rc = ::select(STDIN_FILENO + 1, &set, nullptr, nullptr, nullptr);
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

void echo(const char* text) { std::fputs(text, stdout); }

}  // namespace

extern "C" {

int get_key_pressed(int) noexcept {
  if (!stream_has_keys() && !wait_for_input()) return -1;
  int c = std::getchar();
  if (c == EOF) return -1;
  if (c == kCtrlC) std::exit(kCtrlCExitStatus);
  return c;
}

int get_input(char* buffer, int hidden) noexcept {
  int count = 0;
  for (;;) {
    int key = get_key_pressed(0);
    if (key == kReturn || key == -1) {
      // End of input ends the line as a return would: the reader would
      // otherwise answer -1 for ever.
      buffer[count] = '\0';
      return 0;
    }
    if (key == kEscape) {
      buffer[0] = static_cast<char>(kEscape);
      buffer[1] = '\0';
      return 1;
    }
    if (key == kBackspace) {
      if (count == 0) continue;
      echo("\b \b");
      --count;
    } else {
      buffer[count++] = static_cast<char>(key);
      if (hidden)
        echo("*");
      else if (key >= 32 && key <= 126)
        std::putchar(key);
      else
        echo("?");
      if (count == QUORLAN_INPUT_LINE_SIZE) count = 0;  // overwrite from the start
    }
    std::fflush(stdout);
  }
}

}  // extern "C"
