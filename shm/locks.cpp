// Numbered cross-process locks on the shared semaphore set, whose
// identifier is read from the ConfigSegment header at every operation.
// Anyone may write that header, so the identifier names the set only when
// the set belongs to whoever created the segment: a set of another user's
// planted there would let that user hold every lock of the unit.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "base/io.h"
#include "quorlan/shm.h"
#include "shm/shm_internal.h"

namespace quorlan::shm {
namespace {

// The creator of the attached segment, asked of the kernel once: it never
// changes while the segment lives. Kept as one word (identifier + 1 above,
// uid below) so that threads of the caller see both halves together.
bool segment_creator(const Segment& seg, uid_t& out) noexcept {
  static std::atomic<uint64_t> known{0};
  if (seg.id < 0) return false;
  uint64_t k = known.load(std::memory_order_relaxed);
  if (k >> 32 != static_cast<uint64_t>(seg.id) + 1) {
    shmid_ds ds{};
    if (shmctl(seg.id, IPC_STAT, &ds) != 0) return false;
    k = (static_cast<uint64_t>(seg.id) + 1) << 32 | static_cast<uint32_t>(ds.shm_perm.cuid);
    known.store(k, std::memory_order_relaxed);
  }
  out = static_cast<uid_t>(k & 0xFFFFFFFFu);
  return true;
}

// The set named by the header, read once, when its owner is the segment's
// creator; -1 otherwise (before an attach too), with errno telling why.
int semaphore_set() noexcept {
  const Segment seg = attached();
  if (!seg) {
    errno = EINVAL;
    return -1;
  }
  const int id = load_once(seg.cfg->semaphore_set);
  uid_t creator;
  semid_ds ds{};
  if (!segment_creator(seg, creator) || semctl(id, 0, IPC_STAT, &ds) != 0) return -1;
  if (ds.sem_perm.uid != creator) {
    errno = EPERM;
    return -1;
  }
  return id;
}

// A semaphore number travels as an int and indexes the set as 16 bits. A
// set refused above fails the operation like a failed semop.
int semaphore_op(int n, short delta, short flags) noexcept {
  const int set = semaphore_set();
  if (set < 0) return -1;
  sembuf op{};
  op.sem_num = static_cast<unsigned short>(n);
  op.sem_op = delta;
  op.sem_flg = flags;
  return semop(set, &op, 1);
}

// The lock taken or released with undo; a signal restarts the wait.
void undo_op(int n, short delta, const char* what) noexcept {
  if (base::retry_eintr([&] { return semaphore_op(n, delta, SEM_UNDO); }) != 0) std::perror(what);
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
