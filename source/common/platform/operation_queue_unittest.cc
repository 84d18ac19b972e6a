#include "common/platform/operation_queue.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/clipboard_test_util.h"
#include "tests/support/stderr_recorder.h"

namespace common::platform {
namespace {

using namespace std::chrono_literals;
using test::processThreadCount;
using test::waitUntil;

// Operations that note their number and whether another one of the queue was inside meanwhile.
class Recorder {
 public:
  std::function<void()> operation(int number, OperationQueue* queue) {
    return [this, number, queue] {
      if (++inside_ != 1)
        ++overlaps_;
      if (!queue->isCurrent())
        ++elsewhere_;
      std::this_thread::yield();
      {
        std::lock_guard lock(lock_);
        order_.push_back(number);
      }
      --inside_;
    };
  }

  std::vector<int> order() const {
    std::lock_guard lock(lock_);
    return order_;
  }
  int overlaps() const { return overlaps_; }
  int elsewhere() const { return elsewhere_; }

 private:
  mutable std::mutex lock_;
  std::vector<int> order_;
  std::atomic<int> inside_ = 0;
  std::atomic<int> overlaps_ = 0;
  std::atomic<int> elsewhere_ = 0;
};

TEST(OperationQueueTest, RunsOneOperationAtATimeInOrderAndEndsItsThreadWhenIdle) {
  // A sanitizer's runtime may start a thread of its own with the first thread made.
  std::thread([] {}).join();
  const size_t before = processThreadCount();
  Recorder recorder;
  OperationQueue queue;
  EXPECT_FALSE(queue.started());
  std::vector<int> expected;
  // Two rounds with an idle queue between them: the second starts a new thread.
  for (int round = 0; round < 2; ++round) {
    // Added from two threads at once; each thread's operations keep their order.
    std::thread other([&] {
      for (int i = 0; i < 100; ++i)
        queue.addOperation(recorder.operation(1000 * (round + 1) + i, &queue));
    });
    for (int i = 0; i < 100; ++i)
      queue.addOperation(recorder.operation(10000 * (round + 1) + i, &queue));
    other.join();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(queue.started());
    EXPECT_TRUE(waitUntil([&] { return processThreadCount() == before; }, 5s))
        << processThreadCount() << " threads, " << before << " before";
    EXPECT_FALSE(queue.isCurrent());
  }

  const std::vector<int> order = recorder.order();
  ASSERT_EQ(order.size(), 400u);
  for (int first : {1000, 10000, 2000, 20000}) {
    std::vector<int> run;
    for (int number : order) {
      if (number >= first && number < first + 100)
        run.push_back(number - first);
    }
    ASSERT_EQ(run.size(), 100u) << first;
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(run[i], i) << first;
  }
  EXPECT_EQ(recorder.overlaps(), 0);
  EXPECT_EQ(recorder.elsewhere(), 0);
}

TEST(OperationQueueTest, AQueueThatCannotStartItsThreadDropsTheOperation) {
  test_support::StderrRecorder log;
  OperationQueue queue;
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watched = captured;
  std::atomic<int> ran = 0;

  OperationQueue::failThreadStartsForTesting(true);
  queue.addOperation([captured = std::move(captured), &ran] { ++ran; });
  OperationQueue::failThreadStartsForTesting(false);
  // Dropped at once, with what it held: nobody waits for it.
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(log.count("Unable to start the thread of an operation queue"), 1u);
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran, 0);
  EXPECT_FALSE(queue.started());

  // The next operation starts the thread as usual.
  queue.addOperation([&ran] { ++ran; });
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran, 1);
}

TEST(OperationQueueTest, DestructionRunsWhatIsQueuedFirst) {
  std::atomic<int> ran = 0;
  std::atomic<bool> release = false;
  {
    OperationQueue queue;
    queue.addOperation([&] {
      while (!release)
        std::this_thread::yield();
      ++ran;
    });
    for (int i = 0; i < 10; ++i)
      queue.addOperation([&] { ++ran; });
    release = true;
  }
  EXPECT_EQ(ran, 11);
}

}  // namespace
}  // namespace common::platform
