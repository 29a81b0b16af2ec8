// Starting outside programs from an argument vector, and reaping them.
//
// Every program the library starts begins clean, whatever the caller holds:
// only descriptors 0-2 open, every signal at its default disposition, an
// empty signal mask, and a PATH of the system's own directories, so that
// neither a secret file or socket of the caller, nor its ignored signals,
// nor a PATH of its environment reach the program.
#pragma once

#include <sys/types.h>

#include <string>

namespace quorlan::base {

// The shell, for the few interfaces whose argument is itself a shell text.
inline constexpr char kShell[] = "/bin/sh";

// The search path of every started program: the directories where the
// system installs its own, in this order. It replaces the caller's PATH in
// the program's environment too (a shell text finds its commands on it).
inline constexpr char kFixedPath[] = "/usr/sbin:/usr/bin:/sbin:/bin";

// Descriptors the new program gets as its standard input, output and error;
// -1 keeps the caller's.
struct SpawnIo {
  int in = -1;
  int out = -1;
  int err = -1;
};

// How the program starts besides the clean state above.
struct SpawnOptions {
  SpawnIo io;
  bool new_session = false;  // a session of its own, without the caller's terminal
};

// The file to run for `name`: itself when it holds a "/", else the first
// executable regular file of that name on kFixedPath; "" when there is none.
std::string find_program(const char* name);

// Starts argv[0] (looked up on kFixedPath when it holds no "/") with the
// NUL-terminated argument vector `argv` and the caller's environment with
// its PATH replaced. Returns the child's pid, or -1 with errno set. No shell
// is involved. Allocates, so it is not for use after fork.
pid_t spawn(const char* const argv[], const SpawnOptions& options) noexcept;
pid_t spawn(const char* const argv[], const SpawnIo& io = {}) noexcept;

// Waits for `pid` to end, over EINTR. Returns its wait status (as system()
// reports it), or -1 with errno set.
int wait_child(pid_t pid) noexcept;

// spawn() and wait_child() in one: the wait status, or -1.
int run_and_wait(const char* const argv[], const SpawnIo& io = {}) noexcept;

}  // namespace quorlan::base
