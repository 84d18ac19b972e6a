/*
 * Checks both reset policies under zero, negative, finite and unbounded waits, first on one
 * thread, then between several. The single-threaded tests read the flag back with isSignaled() to
 * show whether a wait cleared it. The threaded ones share events and counters as locals captured
 * by reference, so each joins its threads before the final counts are read and before those locals
 * go away.
 */
#include "base/waitable_event.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Upper bound for timed waits that expect a signal: they return as soon as it arrives, and a lost
// signal fails the wait instead of blocking it forever.
constexpr std::chrono::milliseconds kDeadline = 30s;

TEST(WaitableEventTest, ZeroWaitsByPolicyAndInitialState) {
  struct Case {
    WaitableEvent::ResetPolicy policy;
    WaitableEvent::InitialState state;
    bool first;
    bool second;
  };
  const Case cases[] = {
      {WaitableEvent::MANUAL, WaitableEvent::SIGNALED, true, true},
      {WaitableEvent::AUTOMATIC, WaitableEvent::SIGNALED, true, false},
      {WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED, false, false},
      {WaitableEvent::AUTOMATIC, WaitableEvent::NOT_SIGNALED, false, false},
  };
  // The numbering is part of the interface: 0 is the signaled state.
  static_assert(WaitableEvent::SIGNALED == 0 && WaitableEvent::NOT_SIGNALED == 1);
  static_assert(WaitableEvent::MANUAL == 0 && WaitableEvent::AUTOMATIC == 1);

  for (const Case& test_case : cases) {
    SCOPED_TRACE(testing::Message() << test_case.policy << "/" << test_case.state);
    WaitableEvent event(test_case.policy, test_case.state);
    EXPECT_EQ(event.isSignaled(), test_case.state == WaitableEvent::SIGNALED);
    EXPECT_EQ(event.wait(0ms), test_case.first);
    // The first wait decides this one. AUTOMATIC/SIGNALED gives true, then false, because the 0 ms
    // wait cleared the flag. MANUAL/SIGNALED gives true twice: the flag is looked at before the
    // timeout, so even -5 ms succeeds.
    EXPECT_EQ(event.wait(-5ms), test_case.second);
  }
}

TEST(WaitableEventTest, SignalAndReset) {
  WaitableEvent event(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
  event.signal();
  EXPECT_TRUE(event.isSignaled());
  event.wait();
  EXPECT_TRUE(event.isSignaled());
  event.reset();
  EXPECT_FALSE(event.isSignaled());
  EXPECT_FALSE(event.wait(0ms));

  WaitableEvent automatic(WaitableEvent::AUTOMATIC, WaitableEvent::NOT_SIGNALED);
  automatic.signal();
  automatic.wait();
  EXPECT_FALSE(automatic.isSignaled());
}

TEST(WaitableEventTest, ManualSignalReleasesEveryWaiter) {
  constexpr int kWaiters = 4;
  WaitableEvent event(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
  std::atomic<int> released = 0;
  std::atomic<int> timed_released = 0;

  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      event.wait();
      ++released;
    });
    waiters.emplace_back([&] {
      if (event.wait(kDeadline))
        ++timed_released;
    });
  }
  // Some threads may not have reached their wait yet. A manual event stays set, so late ones pass
  // too and all 4 + 4 are released.
  event.signal();
  for (std::thread& waiter : waiters)
    waiter.join();

  EXPECT_EQ(released, kWaiters);
  EXPECT_EQ(timed_released, kWaiters);
  EXPECT_TRUE(event.isSignaled());
}

// Each signal of an automatic event lets one wait through.
TEST(WaitableEventTest, AutomaticSignalIsTakenOnce) {
  constexpr int kWaiters = 4;
  WaitableEvent event(WaitableEvent::AUTOMATIC, WaitableEvent::NOT_SIGNALED);
  WaitableEvent passed(WaitableEvent::AUTOMATIC, WaitableEvent::NOT_SIGNALED);
  std::atomic<int> released = 0;

  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      EXPECT_TRUE(event.wait(kDeadline));
      ++released;
      passed.signal();
    });
  }
  for (int i = 0; i < kWaiters; ++i) {
    // The flag is no counter: two signals with no wait between them let one thread through.
    // Waiting for |passed| in each round keeps 4 signals matched to 4 waits.
    event.signal();
    ASSERT_TRUE(passed.wait(kDeadline));
  }
  for (std::thread& waiter : waiters)
    waiter.join();

  EXPECT_EQ(released, kWaiters);
  EXPECT_FALSE(event.isSignaled());
}

TEST(WaitableEventTest, TimedWaitWithoutSignalTimesOut) {
  WaitableEvent event(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
  Clock::time_point start = Clock::now();
  EXPECT_FALSE(event.wait(100ms));
  EXPECT_GE(Clock::now() - start, 100ms);
}

TEST(WaitableEventTest, SignalFromAnotherThreadEndsTimedWait) {
  WaitableEvent event(WaitableEvent::AUTOMATIC, WaitableEvent::NOT_SIGNALED);
  WaitableEvent waiting(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
  std::thread signaller([&] {
    waiting.wait();
    event.signal();
  });
  // The other thread may signal before or after the wait below begins; a flag already set ends it
  // at once, so both orders pass.
  waiting.signal();
  EXPECT_TRUE(event.wait(kDeadline));
  EXPECT_FALSE(event.isSignaled());
  signaller.join();
}

}  // namespace
}  // namespace base
