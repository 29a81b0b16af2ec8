// Process title and signal mask helpers for the port programs.
#include <signal.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "quorlan/serial.h"

namespace {

enum TitleMode { kFirstArgument = 1, kFirstBlanked = 0, kAllArguments = 2 };

struct ProcessState {
  char** pargv = nullptr;  // the argument vector title() was last given
};
ProcessState state;

// Turns an argument into spaces ended at once by its terminator, so that
// nothing of it shows in process listings.
void blank(char* arg, size_t len) {
  std::memset(arg, ' ', len);
  arg[0] = '\0';
}

// The room for the title; blanks the arguments it covers when asked. Only
// arguments lying right behind the previous one count in mode 2: writing
// over anything else would corrupt memory the process still uses.
size_t measure(char** argv, int mode) {
  if (!argv[0]) return 0;
  if (mode != kFirstArgument && mode != kFirstBlanked && mode != kAllArguments) return 0;
  size_t first = std::strlen(argv[0]) + 1;
  size_t room = first;
  char* end = argv[0] + first;
  bool joined = true;
  for (int i = 1; argv[i]; ++i) {
    size_t len = std::strlen(argv[i]);
    if (mode == kAllArguments && joined && argv[i] == end) {
      room += len + 1;
      end += len + 1;
    } else {
      joined = false;
    }
    if (mode != kFirstArgument) blank(argv[i], len);
  }
  if (mode != kFirstArgument) blank(argv[0], first - 1);
  return room;
}

void change_mask(int how, int sig) {
  sigset_t set;
  sigemptyset(&set);
  if (sigaddset(&set, sig) == 0) sigprocmask(how, &set, nullptr);
}

}  // namespace

extern "C" {

void title(int mode, char** argv, const char* format, ...) noexcept {
  if (argv) state.pargv = argv;
  if (!state.pargv || !format) return;
  size_t room = measure(state.pargv, mode);
  if (room == 0) return;
  std::va_list ap;
  va_start(ap, format);
  std::vsnprintf(state.pargv[0], room, format, ap);
  va_end(ap);
}

void block(int sig) noexcept { change_mask(SIG_BLOCK, sig); }

void unblock(int sig) noexcept { change_mask(SIG_UNBLOCK, sig); }

}  // extern "C"
