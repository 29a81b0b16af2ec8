// The hostile neighbour's cases for the shm subsystem (see cases.h).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "quorlan/sensor.h"
#include "quorlan/shm.h"
#include "tests/shm/child.h"
#include "tests/shm/hostile.h"
#include "tests/support/attacker.h"
#include "tests/support/shm_fixture.h"
#include "tests/threat/cases.h"

namespace threat {
namespace {

using namespace std::chrono_literals;

// The attacker's own attach of the ConfigSegment, wherever the system puts
// it (the segment is 0666 as the appliance makes it).
ConfigSegment* attach_as_attacker() {
  const int id = shmget(static_cast<key_t>(QUORLAN_CFG_SHM_KEY), 0, 0);
  void* at = id < 0 ? reinterpret_cast<void*>(-1) : shmat(id, nullptr, 0);
  return at == reinterpret_cast<void*>(-1) ? nullptr : static_cast<ConfigSegment*>(at);
}

// Whether child `pid` ended within `limit` (reaped then, its status in
// `status`).
bool ends_within(pid_t pid, std::chrono::milliseconds limit, int& status) {
  const auto stop = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < stop) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    usleep(10000);
  }
  return false;
}

}  // namespace

// The size of the free block being cut is flipped between the allocator's
// check and its use: a second read would cut and zero a block past the
// segment's end.
void heap_sizes_flipped_while_allocating() {
  qtest::ShmDatabase db({.heap_kb = 64, .ports = 0, .host_name = ""});
  shmtest::SegmentGuard guard(QUORLAN_CFG_ATTACH_ADDR, db.segment_size());
  const uint32_t heap_bytes = 64 * 1024;
  qtest::AttackerLoop attacker([] {
    ConfigSegment* cfg = attach_as_attacker();
    if (!cfg) return;
    const auto base = reinterpret_cast<uintptr_t>(cfg) - QUORLAN_CFG_ATTACH_ADDR;
    for (int i = 0; i < 2000; ++i) {
      const quorlan_addr_t head = __atomic_load_n(&cfg->free_list, __ATOMIC_RELAXED);
      if (!head) continue;
      auto* block = reinterpret_cast<ShmBlock*>(base + head);
      auto* size = reinterpret_cast<uint32_t*>(&block->size);
      // Past the end by a page (into the guard), and far past it.
      shmtest::flip(size, heap_bytes + 4096);
      shmtest::flip(size, 0x10000000u);
    }
    shmdt(cfg);
  });
  const auto outcome = shmtest::run_rounds(3, 500ms, [] {
    void* p = shm_malloc(200, 0);
    shm_free_str(p);
  });
  EXPECT_GT(attacker.rounds(), 0u);
  EXPECT_GT(outcome.operations, 0u);
  EXPECT_EQ(outcome.crashes, 0) << "the allocator used a size it had not checked";
  EXPECT_TRUE(guard.intact()) << "a write landed past the segment's end";
}

// A set of the attacker's own, every semaphore taken, named in the header:
// the log writers must neither wait on it nor take the attacker's set.
void planted_semaphore_set() {
  qtest::ShmDatabase db({.heap_kb = 8, .ports = 0, .host_name = ""});
  int planted = -1;
  {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int made = qtest::as_attacker([&] {
      const int id = semget(IPC_PRIVATE, QUORLAN_SEM_COUNT, IPC_CREAT | 0666);
      if (id < 0) return 1;
      // Semaphores start at 0: taken, so a waiter would wait for ever.
      ConfigSegment* cfg = attach_as_attacker();
      if (!cfg) return 2;
      __atomic_store_n(&cfg->semaphore_set, id, __ATOMIC_RELAXED);
      return write(fds[1], &id, sizeof id) == sizeof id ? 0 : 3;
    });
    ASSERT_EQ(made, 0);
    ASSERT_EQ(read(fds[0], &planted, sizeof planted), static_cast<ssize_t>(sizeof planted));
    close(fds[0]);
    close(fds[1]);
  }
  ASSERT_EQ(db.cfg().semaphore_set, planted);

  const pid_t writer = shmtest::fork_child([] {
    const int list[] = {0};
    db_lock(QUORLAN_SEM_LOG);
    db_unlock(QUORLAN_SEM_LOG);
    RemoveLogFileEntry(0);
    RemoveBulkLogFileEntries(list, 1);
    return AddDataLogFileEntry(1, 1, 1, 1.0f, 0, "x") >= 0 ? 0 : 1;
  });
  int status = -1;
  const bool ended = ends_within(writer, 3000ms, status);
  if (!ended) {
    kill(writer, SIGKILL);
    shmtest::wait_child(writer);
  }
  ASSERT_TRUE(ended) << "a log writer waits on the attacker's semaphore set";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(semctl(planted, QUORLAN_SEM_LOG, GETVAL), 0) << "the attacker's set was used";
  semctl(planted, 0, IPC_RMID);

  // The creator's own set is still taken and given back as before.
  db.cfg().semaphore_set = db.semaphore_set();
  db_lock(QUORLAN_SEM_LOG);
  EXPECT_EQ(db.semaphore_value(QUORLAN_SEM_LOG), 0);
  db_unlock(QUORLAN_SEM_LOG);
  EXPECT_EQ(db.semaphore_value(QUORLAN_SEM_LOG), 1);
}

// Another user's FIFO at the alert pipe's fixed path: the alert bytes must
// not reach it. The same message reaches root's own FIFO there.
void alert_pipe_of_another_user() {
  constexpr const char* kPipe = "/tmp/alerter";
  unlink(kPipe);
  // Made for the attacker and handed over: the sandbox's /tmp does not let
  // another user create entries, and the FIFO's owner is what counts.
  ASSERT_EQ(mkfifo(kPipe, 0666), 0);
  ASSERT_EQ(chown(kPipe, qtest::kAttackerUid, qtest::kAttackerGid), 0);
  qtest::AttackerHold reader([&] {
    return open(kPipe, O_RDONLY | O_NONBLOCK) >= 0;  // kept open while held
  });
  ASSERT_TRUE(reader.holding());
  struct stat st {};
  ASSERT_EQ(lstat(kPipe, &st), 0);
  ASSERT_EQ(st.st_uid, qtest::kAttackerUid);

  SendAlert(1, 15, 0, 0);
  // The attacker's reader keeps the pipe's buffer alive: a second reader
  // sees whatever was written to it.
  const int peek = open(kPipe, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(peek, 0);
  unsigned char got[4];
  EXPECT_LE(read(peek, got, sizeof got), 0) << "the alert reached the attacker's pipe";
  close(peek);
  unlink(kPipe);

  ASSERT_EQ(mkfifo(kPipe, 0622), 0);
  const int own = open(kPipe, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(own, 0);
  SendAlert(1, 15, 0, 0);
  EXPECT_EQ(read(own, got, sizeof got), 4) << "root's own pipe gets the alert";
  close(own);
  unlink(kPipe);
}

}  // namespace threat
