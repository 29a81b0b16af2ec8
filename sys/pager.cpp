// The page-by-page viewer and the line reader beneath it.
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/io.h"
#include "quorlan/log.h"
#include "quorlan/sys.h"

namespace {

constexpr int kReturn = 13;
constexpr int kSpace = 32;
constexpr size_t kReadAhead = 512;

// Bytes read from a descriptor and not yet handed out; one per process,
// shared by every descriptor the lines are read from.
struct LookAhead {
  char data[kReadAhead + 4];
  size_t count = 0;
  size_t pos = 0;
  bool after_cr = false;  // a CR was shown as CR LF: its own LF is not a line
};
LookAhead look_ahead;

bool refill(int fd) {
  const ssize_t n =
      quorlan::base::retry_eintr([&] { return ::read(fd, look_ahead.data, kReadAhead); });
  look_ahead.pos = 0;
  look_ahead.count = n > 0 ? static_cast<size_t>(n) : 0;
  return n > 0;
}

// true: go on paging; false: the reader asked to stop.
bool prompt(int (*key)(int), void (*write)(const char*), int& counter) {
  write("\r\n[space] for more,[q]uit");
  bool go_on = true;
  for (;;) {
    int k = key(0);
    if (k == kSpace) {
      counter = 1;
    } else if (k == kReturn) {
      --counter;
    } else if (k == 'q' || k == 'Q' || k == -1) {
      go_on = false;
    } else {
      continue;
    }
    break;
  }
  write("\r      \r");
  return go_on;
}

}  // namespace

extern "C" {

int get_a_line(int fd, char* out, int size) noexcept {
  if (size <= 0) return 0;
  size_t room = static_cast<size_t>(size) - 1;  // the terminator's byte kept back
  size_t n = 0;
  while (n < room) {
    if (look_ahead.pos == look_ahead.count && !refill(fd)) break;
    char c = look_ahead.data[look_ahead.pos];
    if (look_ahead.after_cr) {
      look_ahead.after_cr = false;
      if (c == '\n') {
        ++look_ahead.pos;
        continue;
      }
    }
    if (c == '\r') {
      // CR comes out as CR LF; a line too full for both ends before it,
      // unless the CR alone is all that fits.
      if (n + 2 <= room) {
        out[n++] = '\r';
        out[n++] = '\n';
        look_ahead.after_cr = true;
      } else if (n == 0) {
        out[n++] = '\r';
      } else {
        break;
      }
      ++look_ahead.pos;
      break;
    }
    out[n++] = c;
    ++look_ahead.pos;
    if (c == '\n') break;
  }
  out[n] = '\0';
  return n > 0 ? 1 : 0;
}

void more(int fd, int, int (*key)(int), void (*write)(const char*), int page) noexcept {
  if (!key || !write) return;
  char* line = static_cast<char*>(std::malloc(QUORLAN_PAGER_LINE_SIZE));
  if (!line) {
    nsyslog(LOG_ERR, "Memory not available for 'More' ");
    return;
  }
  if (page == 0) page = QUORLAN_PAGE_LINES;
  int counter = 2;
  while (get_a_line(fd, line, QUORLAN_PAGER_LINE_SIZE)) {
    write(line);
    ++counter;
    if (counter == page - 1 && !prompt(key, write, counter)) break;
  }
  std::free(line);
}

}  // extern "C"
