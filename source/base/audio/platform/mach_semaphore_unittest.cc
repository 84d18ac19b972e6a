/*
 * Tests the semaphore's two ways of delivering a signal: remembering it when nobody waits, and
 * waking all blocked threads at once.
 */
#include "base/audio/platform/mach_semaphore.h"

#include <gtest/gtest.h>

#include <thread>

namespace base {
namespace {

// One millisecond, which keeps the waits that are meant to time out cheap.
constexpr mach_timespec_t kShortWait = {0, 1000000};
constexpr mach_timespec_t kLongWait = {10, 0};

TEST(MachSemaphoreTest, WakeUpWithoutWaiterIsRememberedOnce) {
  semaphore_t semaphore = nullptr;
  ASSERT_EQ(semaphore_create(mach_task_self(), &semaphore, SYNC_POLICY_FIFO, 0), KERN_SUCCESS);
  EXPECT_EQ(semaphore_timedwait(semaphore, kShortWait), KERN_OPERATION_TIMED_OUT);
  EXPECT_EQ(semaphore_signal_all(semaphore), KERN_SUCCESS);
  // The flag is already set, so this signal adds nothing: the next wait succeeds and the one after
  // it times out.
  EXPECT_EQ(semaphore_signal_all(semaphore), KERN_SUCCESS);
  EXPECT_EQ(semaphore_timedwait(semaphore, kShortWait), KERN_SUCCESS);
  EXPECT_EQ(semaphore_timedwait(semaphore, kShortWait), KERN_OPERATION_TIMED_OUT);
  EXPECT_EQ(semaphore_destroy(mach_task_self(), semaphore), KERN_SUCCESS);
}

TEST(MachSemaphoreTest, SignalAllWakesEveryWaiter) {
  semaphore_t semaphore = nullptr;
  ASSERT_EQ(semaphore_create(mach_task_self(), &semaphore, SYNC_POLICY_FIFO, 0), KERN_SUCCESS);
  kern_return_t results[2] = {-1, -1};
  std::thread first([&] { results[0] = semaphore_timedwait(semaphore, kLongWait); });
  ASSERT_TRUE(waitForSemaphoreWaiterForTesting(std::chrono::seconds(10)));
  std::thread second([&] { results[1] = semaphore_timedwait(semaphore, kLongWait); });
  // Both blocked before the wake-up, or the second one finds it remembered.
  semaphore_signal_all(semaphore);
  // The first thread is surely blocked, the second perhaps not yet. If it blocks between the
  // signals, this one wakes it; if it comes after both, this one was remembered for it.
  semaphore_signal_all(semaphore);
  first.join();
  second.join();
  EXPECT_EQ(results[0], KERN_SUCCESS);
  EXPECT_EQ(results[1], KERN_SUCCESS);
  EXPECT_EQ(semaphore_destroy(mach_task_self(), semaphore), KERN_SUCCESS);
}

}  // namespace
}  // namespace base
