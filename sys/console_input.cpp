// Key reader and one-line editor for the interactive programs.
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/io.h"
#include "quorlan/sys.h"

namespace {

constexpr int kCtrlC = 3;
constexpr int kBackspace = 8;
constexpr int kReturn = 13;
constexpr int kEscape = 27;
constexpr int kCtrlCExitStatus = -1;  // seen by the parent as 255

// Keys come from descriptor 0 through a buffer of the library's own, so
// that what was typed ahead is known without looking into the C library's
// stream: a wait on the descriptor for keys already read would stall until
// the next key arrives. One buffer per process, as there is one standard
// input.
constexpr size_t kKeyBufferSize = 256;

struct KeyBuffer {
  unsigned char bytes[kKeyBufferSize];
  size_t next = 0;
  size_t end = 0;
  bool ended = false;  // end of input seen: every later read answers -1
};

KeyBuffer g_keys;

// false when standard input cannot be waited on (closed, not selectable).
bool wait_for_input() {
  for (;;) {
    // The set is made again for each call: an interrupted select leaves it undefined.
    const int rc = quorlan::base::retry_eintr([] {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(STDIN_FILENO, &set);
      return ::select(STDIN_FILENO + 1, &set, nullptr, nullptr, nullptr);
    });
    if (rc > 0) return true;
    if (rc < 0) return false;
  }
}

// Refills the buffer once input is readable; false at end of input or on
// an error.
bool refill(KeyBuffer& k) {
  for (;;) {
    if (!wait_for_input()) return false;
    ssize_t n = ::read(STDIN_FILENO, k.bytes, sizeof k.bytes);
    if (n > 0) {
      k.next = 0;
      k.end = static_cast<size_t>(n);
      return true;
    }
    if (n == 0) {
      k.ended = true;
      return false;
    }
    // A descriptor in non-blocking mode may report readable and then have
    // nothing: wait again.
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
  }
}

// The next key, or -1 at end of input or on an error.
int next_key() {
  KeyBuffer& k = g_keys;
  if (k.next == k.end && (k.ended || !refill(k))) return -1;
  return k.bytes[k.next++];
}

void echo(const char* text) { std::fputs(text, stdout); }

}  // namespace

extern "C" {

int get_key_pressed(int) noexcept {
  int c = next_key();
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
