/*
 * Checks SimpleThread's life cycle with real threads: start, ignored second start, restart, stop
 * without start, and stop by the destructor. The functions report through local variables that the
 * tests read after a join, so those locals must outlive the worker.
 */
#include "base/threading/simple_thread.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/waitable_event.h"

namespace base {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kDeadline = 30s;

TEST(SimpleThreadTest, RunsUntilAskedToStop) {
  SimpleThread thread;
  std::atomic<int> polls = 0;
  std::atomic<bool> returned = false;
  // Needs no atomic: the worker writes it, and the test reads it only after stop() has joined.
  std::thread::id function_thread;

  thread.start([&] {
    function_thread = std::this_thread::get_id();
    while (!thread.isStopping()) {
      ++polls;
      std::this_thread::yield();
    }
    returned = true;
  });
  // start() returned once the function has begun: it runs until told to stop.
  EXPECT_TRUE(thread.isRunning());
  EXPECT_FALSE(thread.isStopping());
  EXPECT_FALSE(returned);

  thread.stop();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(thread.isRunning());
  // The join inside stop() has moved the state on from kStopping to kStopped.
  EXPECT_FALSE(thread.isStopping());
  EXPECT_NE(function_thread, std::this_thread::get_id());
}

TEST(SimpleThreadTest, StartWhileStartedIsIgnored) {
  SimpleThread thread;
  WaitableEvent release(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
  std::atomic<int> first = 0;
  std::atomic<int> second = 0;

  thread.start([&] {
    ++first;
    // Keeps the first function running while the second start() is tried.
    release.wait(kDeadline);
  });
  thread.start([&] { ++second; });
  release.signal();
  thread.join();

  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

// A function that returns at once must not leave start() waiting for it to be running.
TEST(SimpleThreadTest, FunctionThatReturnsAtOnceAndRestart) {
  SimpleThread thread;
  std::atomic<int> runs = 0;
  for (int round = 0; round < 20; ++round) {
    thread.start([&] { ++runs; });
    // Each round needs this join even though the function has returned: only join() sets kStopped
    // again.
    thread.join();
    EXPECT_FALSE(thread.isRunning());
  }
  EXPECT_EQ(runs, 20);
}

TEST(SimpleThreadTest, StopBeforeStartAndTwice) {
  SimpleThread thread;
  // There is nothing to join, but the state must still come back to kStopped, or the start() below
  // would be ignored.
  thread.stop();
  thread.stop();
  EXPECT_FALSE(thread.isRunning());
  EXPECT_FALSE(thread.isStopping());

  std::atomic<bool> ran = false;
  thread.start([&] { ran = true; });
  thread.join();
  EXPECT_TRUE(ran);
}

TEST(SimpleThreadTest, DestructorStopsARunningThread) {
  std::atomic<bool> returned = false;
  {
    SimpleThread thread;
    thread.start([&] {
      // Loops until the destructor at the end of the block asks it to stop; a destructor that only
      // joined would hang here.
      while (!thread.isStopping())
        std::this_thread::yield();
      returned = true;
    });
  }
  EXPECT_TRUE(returned);
}

}  // namespace
}  // namespace base
