/*
 * Tests posting and waiting from a thread that is not the main one, with the main run loop running
 * elsewhere. Promises and futures order the threads, and the last test holds the loop in tracking
 * mode to tell default-mode work from common-mode work.
 */
#include "appNative/main_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "appNative/platform/main_run_loop.h"

namespace uibridge {
namespace {

using platform::MainRunLoop;
using platform::RunLoopMode;

// Runs `work` on the main thread in the common modes and waits for it.
void onMain(std::function<void()> work) {
  std::promise<void> done;
  // Capturing by reference works because this function waits until the block has finished.
  MainRunLoop::get().performBlock(RunLoopMode::kCommon, [&] {
    work();
    done.set_value();
  });
  MainRunLoop::get().wakeUp();
  done.get_future().wait();
}

// The time limit turns a unit that never runs into a failed test instead of a hang.
bool waitFor(std::future<void>& f) {
  return f.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

TEST(MainThreadTest, APostedUnitRunsWithoutAnythingElseWakingTheLoop) {
  std::promise<void> ran;
  std::future<void> done = ran.get_future();
  postToMainThread([&] {
    EXPECT_TRUE(isMainThread());
    ran.set_value();
  });
  EXPECT_TRUE(waitFor(done));
  EXPECT_FALSE(isMainThread());
}

// Unit 1 queues another unit while running. Inline execution would give 1, 4, 2, 3; queueing gives
// 1, 2, 3, 4.
TEST(MainThreadTest, UnitsRunInOrderAndOnePostedOnTheMainThreadIsNotInline) {
  std::mutex mutex;
  std::vector<int> order;
  auto note = [&](int value) {
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(value);
  };
  std::promise<void> last;
  std::future<void> done = last.get_future();
  std::promise<void> third_posted;
  std::shared_future<void> third = third_posted.get_future().share();
  postToMainThread([&, third] {
    // Unit 3 is queued before this unit queues unit 4.
    third.wait();
    note(1);
    postToMainThread([&] {
      note(4);
      last.set_value();
    });
    note(2);
  });
  postToMainThread([&] { note(3); });
  // Released after unit 3 is queued, which fixes its place ahead of unit 4.
  third_posted.set_value();
  ASSERT_TRUE(waitFor(done));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), order);
}

TEST(MainThreadTest, WaitedWorkReturnsItsValueInlineOrFromAnotherThread) {
  // The result 42 shows that the work moved to the main thread; -1 would mean it ran on the
  // caller's.
  EXPECT_EQ(42, waitForMainThread<int>([] { return isMainThread() ? 42 : -1; }, 0));
  int inline_value = 0;
  onMain([&] {
    // Queued work would never run while this block holds the main thread.
    inline_value = waitForMainThread<int>([] { return 7; }, 0);
  });
  EXPECT_EQ(7, inline_value);
  // The exception stays on the main thread, and the waiting caller gets the fallback -2.
  EXPECT_EQ(-2, waitForMainThread<int>([]() -> int { throw std::runtime_error("x"); }, -2));
}

TEST(MainThreadTest, DefaultModeWorkWaitsWhileTrackingButCommonWorkRuns) {
  MainRunLoop& loop = MainRunLoop::get();
  loop.performBlock(RunLoopMode::kCommon, [&loop] { loop.runTrackingMode(); });
  loop.wakeUp();
  // Posting before the loop is in tracking mode could let the unit run early.
  while (!loop.inTrackingMode())
    std::this_thread::yield();
  std::atomic<bool> posted_ran{false};
  std::promise<void> posted;
  std::future<void> posted_done = posted.get_future();
  postToMainThread([&] {
    posted_ran = true;
    posted.set_value();
  });
  // Starts as true so that the check fails unless the block really stores a value.
  bool ran_before_common = true;
  onMain([&] { ran_before_common = posted_ran; });
  EXPECT_FALSE(ran_before_common) << "a common-mode block ran, the default-mode unit did not";
  // Back in the default mode, the loop can run the unit that was held up.
  loop.exitTrackingMode();
  EXPECT_TRUE(waitFor(posted_done));
}

}  // namespace
}  // namespace uibridge
