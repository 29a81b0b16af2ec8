// The hostile neighbour of the threat tests: code that runs as another user
// (uid and gid 65534, no supplementary groups) inside the test's sandbox,
// while the library works as root in the test process. It plants files,
// holds locks, races and flips words of the shared segment.
#pragma once

#include <sys/types.h>

#include <functional>

namespace qtest {

inline constexpr uid_t kAttackerUid = 65534;
inline constexpr gid_t kAttackerGid = 65534;

// Runs `fn` in a child process as the attacker and returns what it returned
// (its exit status; 125 when the child could not become the attacker).
int as_attacker(const std::function<int()>& fn);

// `fn` called over and over as the attacker in a background process until
// the object goes (SIGKILL, then reaped). `ready` is how long the
// constructor waits for the first call to have started, so the race is on
// before the caller's first operation.
class AttackerLoop {
 public:
  explicit AttackerLoop(const std::function<void()>& fn);
  ~AttackerLoop();
  AttackerLoop(const AttackerLoop&) = delete;
  AttackerLoop& operator=(const AttackerLoop&) = delete;
  pid_t pid() const { return pid_; }
  // The number of calls the loop made so far (read from a shared counter).
  unsigned long rounds() const;

 private:
  pid_t pid_ = -1;
  volatile unsigned long* rounds_ = nullptr;
};

// A background process as the attacker that runs `fn` once and then waits
// (holding whatever `fn` took: a lock, an open file) until the object goes.
class AttackerHold {
 public:
  explicit AttackerHold(const std::function<bool()>& fn);
  ~AttackerHold();
  AttackerHold(const AttackerHold&) = delete;
  AttackerHold& operator=(const AttackerHold&) = delete;
  // Whether `fn` returned true in the attacker.
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace qtest
