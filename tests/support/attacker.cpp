#include "tests/support/attacker.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qtest {
namespace {

bool become_attacker() {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  return ::setgroups(0, nullptr) == 0 &&
         ::setresgid(kAttackerGid, kAttackerGid, kAttackerGid) == 0 &&
         ::setresuid(kAttackerUid, kAttackerUid, kAttackerUid) == 0;
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void kill_and_reap(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  reap(pid);
}

}  // namespace

int as_attacker(const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork for the attacker failed");
  if (pid == 0) {
    if (!become_attacker()) ::_exit(125);
    ::_exit(fn());
  }
  return reap(pid);
}

AttackerLoop::AttackerLoop(const std::function<void()>& fn) {
  void* shared = ::mmap(nullptr, sizeof(unsigned long), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::runtime_error("mmap for the attacker's counter failed");
  rounds_ = static_cast<volatile unsigned long*>(shared);
  *rounds_ = 0;
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork for the attacker failed");
  if (pid_ == 0) {
    if (!become_attacker()) ::_exit(125);
    for (;;) {
      fn();
      __atomic_add_fetch(rounds_, 1, __ATOMIC_RELAXED);
    }
  }
  while (__atomic_load_n(rounds_, __ATOMIC_RELAXED) == 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the attacker's loop ended before its first round");
    }
    ::usleep(1000);
  }
}

AttackerLoop::~AttackerLoop() {
  kill_and_reap(pid_);
  if (rounds_ != nullptr) ::munmap(const_cast<unsigned long*>(rounds_), sizeof(unsigned long));
}

unsigned long AttackerLoop::rounds() const { return __atomic_load_n(rounds_, __ATOMIC_RELAXED); }

AttackerHold::AttackerHold(const std::function<bool()>& fn) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe for the attacker failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork for the attacker failed");
  if (pid_ == 0) {
    ::close(ready[0]);
    const char answer = become_attacker() && fn() ? '1' : '0';
    if (::write(ready[1], &answer, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = '0';
  while (::read(ready[0], &answer, 1) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  holding_ = answer == '1';
}

AttackerHold::~AttackerHold() { kill_and_reap(pid_); }

}  // namespace qtest
