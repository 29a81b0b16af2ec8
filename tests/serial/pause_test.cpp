// pause_ms under a stream of signals: each interruption sleeps only what
// was left, so the pause ends once, on time, and never early.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "serial/serial_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSignals = 30;  // one every 10 ms: 300 ms of them
std::atomic<int> g_signals{0};
timer_t g_timer;

// Counts the signal; the last one stops the timer (timer_settime may be
// called from a handler).
void count_signal(int) {
  if (g_signals.fetch_add(1, std::memory_order_relaxed) + 1 == kSignals) {
    const itimerspec off{};
    ::timer_settime(g_timer, 0, &off, nullptr);
  }
}

TEST(PauseMs, SleepsWhatWasLeftAfterEachSignal) {
  struct sigaction action {};
  struct sigaction old {};
  action.sa_handler = count_signal;  // no SA_RESTART: nanosleep returns EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &action, &old), 0);

  // A signal every 10 ms to this thread, for longer than the pause: a pause
  // that slept its whole length again after each signal would not end before
  // the signals stop (400 ms), one that gave up would end at 10 ms.
  sigevent ev{};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = SIGALRM;
  ev._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
  ASSERT_EQ(::timer_create(CLOCK_MONOTONIC, &ev, &g_timer), 0);
  const itimerspec every{{0, 10'000'000}, {0, 10'000'000}};
  ASSERT_EQ(::timer_settime(g_timer, 0, &every, nullptr), 0);

  const auto start = Clock::now();
  quorlan::serial::pause_ms(100);
  const auto slept = Clock::now() - start;
  const int during = g_signals.load();
  // The rest of the stream lands here, not in another test.
  while (g_signals.load() < kSignals) quorlan::serial::pause_ms(10);
  ::timer_delete(g_timer);
  ::sigaction(SIGALRM, &old, nullptr);

  EXPECT_GE(during, 3) << "the pause was not interrupted";
  EXPECT_GE(slept, std::chrono::milliseconds(100));
  EXPECT_LT(slept, std::chrono::milliseconds(300));
}

}  // namespace
