// Starting outside programs from an argument vector, and reaping them.
#pragma once

#include <sys/types.h>

namespace quorlan::base {

// The shell, for the few interfaces whose argument is itself a shell text.
inline constexpr char kShell[] = "/bin/sh";

// Descriptors the new program gets as its standard input, output and error;
// -1 keeps the caller's.
struct SpawnIo {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts argv[0] (looked up on PATH when it holds no "/") with the
// NUL-terminated argument vector `argv` and the caller's environment.
// Returns the child's pid, or -1 with errno set. No shell is involved.
pid_t spawn(const char* const argv[], const SpawnIo& io = {}) noexcept;

// Waits for `pid` to end, over EINTR. Returns its wait status (as system()
// reports it), or -1 with errno set.
int wait_child(pid_t pid) noexcept;

// spawn() and wait_child() in one: the wait status, or -1.
int run_and_wait(const char* const argv[], const SpawnIo& io = {}) noexcept;

}  // namespace quorlan::base
