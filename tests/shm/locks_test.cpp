// The numbered locks: blocking, release from another process, release by
// the kernel when the holder dies, signals, and the reported failures.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/sem.h>

#include <atomic>

#include "quorlan/shm.h"
#include "tests/shm/child.h"
#include "tests/support/shm_fixture.h"

namespace {

using namespace std::chrono_literals;
using qtest::ShmDatabase;

// Each process has its own copy after a fork, so the child's count covers only the signals it
// received itself.
volatile sig_atomic_t g_signals = 0;
void count_signal(int) { g_signals = g_signals + 1; }

// A handler without SA_RESTART, so a blocked semop returns EINTR.
void interruptible_sigusr1() {
  struct sigaction sa {};
  sa.sa_handler = count_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGUSR1, &sa, nullptr);
}

// A semaphore value of 1 means free and 0 means taken. The child's second lock waits although the
// child itself holds the first; the parent's unlock lifts 0 to 1 and the waiting child takes it
// again.
TEST(Locks, TheLockDoesNotCountItsOwnerAndAnyProcessReleasesIt) {
  ShmDatabase db;
  shmtest::Gate first_taken;
  pid_t pid = shmtest::fork_child([&] {
    db_lock(QUORLAN_SEM_LOG);
    first_taken.open();
    db_lock(QUORLAN_SEM_LOG);  // blocks until somebody else unlocks
    return 0;
  });
  ASSERT_TRUE(first_taken.wait());
  EXPECT_TRUE(shmtest::still_running(pid, 200ms));
  EXPECT_EQ(db.semaphore_value(QUORLAN_SEM_LOG), 0);
  EXPECT_EQ(db_unlock(QUORLAN_SEM_LOG), 0);
  EXPECT_EQ(shmtest::wait_child(pid), 0);
}

// SIGKILL cannot be caught, so the child has no chance to unlock and the value can return to 1
// only through the kernel. wait_child reports such a death as 128 + 9 = 137.
TEST(Locks, AHolderKilledWithSigkillGivesTheLockBack) {
  ShmDatabase db;
  shmtest::Gate taken;
  pid_t pid = shmtest::fork_child([&] {
    db_lock(QUORLAN_SEM_LOG);
    taken.open();
    pause();
    return 0;
  });
  ASSERT_TRUE(taken.wait());
  EXPECT_EQ(db.semaphore_value(QUORLAN_SEM_LOG), 0);
  kill(pid, SIGKILL);
  EXPECT_EQ(shmtest::wait_child(pid), 128 + SIGKILL);
  // Asserted rather than expected: with the value still 0, the db_lock below would block the test.
  ASSERT_EQ(db.semaphore_value(QUORLAN_SEM_LOG), 1);
  EXPECT_EQ(db_lock(QUORLAN_SEM_LOG), 0);  // at once
  EXPECT_EQ(db.semaphore_value(QUORLAN_SEM_LOG), 0);
  EXPECT_EQ(db_unlock(QUORLAN_SEM_LOG), 0);
}

TEST(Locks, ASignalRestartsTheWait) {
  ShmDatabase db;
  db_lock(QUORLAN_SEM_LOG);
  shmtest::Gate ready;
  pid_t pid = shmtest::fork_child([&] {
    interruptible_sigusr1();
    // Opened only once the handler is in place, since SIGUSR1 would otherwise end the child by
    // default.
    ready.open();
    db_lock(QUORLAN_SEM_LOG);
    return g_signals > 0 ? 0 : 2;
  });
  ASSERT_TRUE(ready.wait());
  for (int i = 0; i < 3; ++i) {
    // The pauses give the child time to enter the wait and keep the signals apart: one sent while
    // another of its kind is pending is merged with it.
    usleep(50000);
    kill(pid, SIGUSR1);
  }
  EXPECT_TRUE(shmtest::still_running(pid, 100ms));
  db_unlock(QUORLAN_SEM_LOG);
  EXPECT_EQ(shmtest::wait_child(pid), 0);
}

TEST(Locks, GuardedAccessHoldsTheSemaphoreForOneWordOnly) {
  ShmDatabase db;
  int32_t* word = reinterpret_cast<int32_t*>(&db.cfg().reserved8);
  // The third argument selects the access: 1 stores the first argument and returns it, 0 ignores
  // it and returns the word, which is why the second call yields 1234 and not 0.
  EXPECT_EQ(shm_get_set_val(1234, word, 1, 20), 1234);
  EXPECT_EQ(*word, 1234);
  EXPECT_EQ(shm_get_set_val(0, word, 0, 20), 1234);
  EXPECT_EQ(db.semaphore_value(20), 1);
}

TEST(Locks, AnInterruptedGuardedAccessGoesAheadAndGivesBackNothing) {
  ShmDatabase db;
  int32_t* word = reinterpret_cast<int32_t*>(&db.cfg().reserved8);
  db_lock(20);
  shmtest::Gate ready;
  pid_t pid = shmtest::fork_child([&] {
    interruptible_sigusr1();
    ready.open();
    // The parent holds semaphore 20 until this child has ended, so reading 77 here means the store
    // went ahead without the lock.
    return shm_get_set_val(77, word, 1, 20) == 77 && *word == 77 ? 0 : 1;
  });
  ASSERT_TRUE(ready.wait());
  // Until it is interrupted inside the wait (a signal before it is lost).
  do kill(pid, SIGUSR1);
  while (shmtest::still_running(pid, 50ms));
  EXPECT_EQ(shmtest::wait_child(pid), 0);
  // Still held by this process alone: the interrupted access released
  // nothing it had not taken.
  EXPECT_EQ(db.semaphore_value(20), 0);
  db_unlock(20);
  // A stray release by the child would have shown as 1 in the check above and as 2 here.
  EXPECT_EQ(db.semaphore_value(20), 1);
}

TEST(Locks, TheNumberIsASixteenBitIndex) {
  ShmDatabase db;
  // 65536 + 5 is 0x10005; its low 16 bits are 5, so semaphore 5 is the one taken.
  db_lock(65536 + 5);
  EXPECT_EQ(db.semaphore_value(5), 0);
  db_unlock(5);
  EXPECT_EQ(db.semaphore_value(5), 1);
}

TEST(Locks, FailuresAreReportedOnStandardErrorAndTheAccessStillHappens) {
  ShmDatabase db;
  int32_t* word = reinterpret_cast<int32_t*>(&db.cfg().reserved8);
  testing::internal::CaptureStderr();
  EXPECT_EQ(db_lock(QUORLAN_SEM_COUNT), 0);  // one past the set
  // From here on the set's id is invalid, so the reported error changes from "File too large", for
  // a number outside the set, to "Invalid argument".
  semctl(db.semaphore_set(), 0, IPC_RMID);
  EXPECT_EQ(db_lock(QUORLAN_SEM_LOG), 0);
  EXPECT_EQ(db_unlock(QUORLAN_SEM_LOG), 0);
  EXPECT_EQ(shm_get_set_val(9, word, 1, 3), 9);
  EXPECT_EQ(*word, 9);
  EXPECT_EQ(shm_get_set_val(0, word, 0, 3), 9);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "shm_signal semop -1: File too large\n"
            "shm_signal semop -1: Invalid argument\n"
            "shm_unsignal semop 1: Invalid argument\n"
            "shm_get_set_val semop -1: Invalid argument\n"
            "shm_get_set_val semop -1: Invalid argument\n");
}

// No ShmDatabase is made here, so semop has no valid set to work on; the calls still return 0 and
// only the message tells of the failure.
TEST(Locks, BeforeAnAttachEveryOperationFailsWithAMessage) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(db_lock(QUORLAN_SEM_LOG), 0);
  EXPECT_EQ(db_unlock(QUORLAN_SEM_LOG), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "shm_signal semop -1: Invalid argument\n"
            "shm_unsignal semop 1: Invalid argument\n");
}

}  // namespace
