// Numbered cross-process locks on the shared semaphore set, whose
// identifier is read from the ConfigSegment header at every operation.
#include <sys/sem.h>

#include <cerrno>
#include <cstdio>

#include "quorlan/shm.h"
#include "shm/shm_internal.h"

namespace quorlan::shm {
namespace {

// Before an attach there is no set: -1 makes semop fail with EINVAL, which
// is reported like any other failure.
int semaphore_set() noexcept {
  ConfigSegment* cfg = config();
  return cfg ? __atomic_load_n(&cfg->semaphore_set, __ATOMIC_RELAXED) : -1;
}

// A semaphore number travels as an int and indexes the set as 16 bits.
int semaphore_op(int n, short delta, short flags) noexcept {
  sembuf op{};
  op.sem_num = static_cast<unsigned short>(n);
  op.sem_op = delta;
  op.sem_flg = flags;
  return semop(semaphore_set(), &op, 1);
}

// The lock taken or released with undo; a signal restarts the wait.
void undo_op(int n, short delta, const char* what) noexcept {
  while (semaphore_op(n, delta, SEM_UNDO) != 0) {
    if (errno == EINTR) continue;
    std::perror(what);
    return;
  }
}

}  // namespace
}  // namespace quorlan::shm

using namespace quorlan::shm;

extern "C" int shm_get_set_val(int value, int32_t* word, int set, int n) noexcept {
  // No undo and no retry: the semaphore is held across one load or store,
  // and an interrupted wait lets the access go ahead unguarded. Only a
  // semaphore that was taken is given back: releasing one never taken
  // would let two holders in from then on.
  const bool taken = semaphore_op(n, -1, 0) == 0;
  if (!taken) std::perror("shm_get_set_val semop -1");
  if (word) {
    if (set)
      __atomic_store_n(word, value, __ATOMIC_SEQ_CST);
    else
      value = __atomic_load_n(word, __ATOMIC_SEQ_CST);
  }
  if (taken && semaphore_op(n, 1, 0) != 0) std::perror("shm_get_set_val semop 1");
  return value;
}

extern "C" void shm_signal(int n) noexcept { undo_op(n, -1, "shm_signal semop -1"); }

extern "C" void shm_unsignal(int n) noexcept { undo_op(n, 1, "shm_unsignal semop 1"); }

extern "C" int db_lock(int n) noexcept {
  shm_signal(n);
  return 0;
}

extern "C" int db_unlock(int n) noexcept {
  shm_unsignal(n);
  return 0;
}
