// Texts the library prints for the person at the calling program's screen,
// in one place so that every subsystem prints them alike.
#pragma once

#include <cstdio>

namespace quorlan::base {

inline constexpr char kErrorWritingTemporary[] = "\r\nError writing to temporary file.";
inline constexpr char kErrorLocking[] = "\r\nError locking %s";

// Prints `text` on standard output at once (the screen may be a serial line
// that a crash would leave without it).
inline void say(const char* text) noexcept {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// A new file could not be written in place of an old one.
inline void say_error_writing_temporary() noexcept { say(kErrorWritingTemporary); }

// The writers' lock of the directory of `path` could not be taken.
inline void say_error_locking(const char* path) noexcept {
  std::printf(kErrorLocking, path);
  std::fflush(stdout);
}

}  // namespace quorlan::base
