/*
 * Checks that the counted blocks and the system activity stay in step, from one thread and from
 * many. The count and ProcessActivity::activeCount() belong to the whole process, so the tests
 * share them: each one has to give back what it added, or the next would start from a wrong state.
 */
#include "base/app_nap_blocker.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/platform/process_activity.h"

namespace base {
namespace {

TEST(AppNapBlockerTest, TheActivityRunsWhileBlocksAreHeld) {
  ASSERT_FALSE(isAppNapBlocked());
  ASSERT_EQ(0, ProcessActivity::activeCount());

  addAppNapBlock();
  addAppNapBlock();
  EXPECT_TRUE(isAppNapBlocked());
  EXPECT_EQ(1, ProcessActivity::activeCount());

  releaseAppNapBlock();
  EXPECT_TRUE(isAppNapBlocked());
  EXPECT_EQ(1, ProcessActivity::activeCount());

  releaseAppNapBlock();
  EXPECT_FALSE(isAppNapBlocked());
  EXPECT_EQ(0, ProcessActivity::activeCount());
}

TEST(AppNapBlockerTest, ReleasingAtZeroChangesNothing) {
  // Without the early return at zero these two calls would take the count to -2.
  releaseAppNapBlock();
  releaseAppNapBlock();
  EXPECT_FALSE(isAppNapBlocked());
  EXPECT_EQ(0, ProcessActivity::activeCount());
  // The extra releases are not owed: one add starts the activity again.
  addAppNapBlock();
  EXPECT_TRUE(isAppNapBlocked());
  releaseAppNapBlock();
  EXPECT_FALSE(isAppNapBlocked());
}

TEST(AppNapBlockerTest, BlocksFromManyThreadsBalance) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] {
      for (int j = 0; j < 1000; ++j) {
        addAppNapBlock();
        releaseAppNapBlock();
      }
    });
  }
  // This thread's own block outlasts the workers' balanced pairs, so after the joins the count is
  // exactly 1, in whatever order the threads ran.
  addAppNapBlock();
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_TRUE(isAppNapBlocked());
  EXPECT_EQ(1, ProcessActivity::activeCount());
  releaseAppNapBlock();
  EXPECT_FALSE(isAppNapBlocked());
  EXPECT_EQ(0, ProcessActivity::activeCount());
}

TEST(ProcessActivityTest, AnActivityCarriesItsOptionsAndReason) {
  std::unique_ptr<ProcessActivity> activity =
      ProcessActivity::begin(ProcessActivity::kUserInitiated, "reason");
  EXPECT_EQ(0x00FFFFFFu, activity->options());
  EXPECT_EQ("reason", activity->reason());
  EXPECT_EQ(1, ProcessActivity::activeCount());
  activity.reset();
  EXPECT_EQ(0, ProcessActivity::activeCount());
}

}  // namespace
}  // namespace base
