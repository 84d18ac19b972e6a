/*
 * Exercises Thread with real workers: hooks and tasks, restart, the ways of stopping, asio timers,
 * and self-owning threads that an owner deletes. Tests hold workers at known points with
 * WaitableEvents and keep a worker's runner after its end to see that posts are dropped. Whether a
 * queued task was destroyed is read from the use count of a shared_ptr it captured. Most plain
 * locals written by a worker are read only after an event or a join has ordered the two threads.
 */
#include "base/threading/thread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/steady_timer.hpp>

#include "base/message_loop/message_loop_task_runner.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/task_runner.h"
#include "base/waitable_event.h"

namespace base {
namespace {

using namespace std::chrono_literals;

// Limits the waits that use it, so that a broken thread fails the test instead of hanging it.
constexpr std::chrono::milliseconds kDeadline = 30s;

// Records where and in which order the hooks ran.
class RecordingDelegate : public Thread::Delegate {
 public:
  void onBeforeThreadRunning() override {
    record("before");
    before_loop_ = MessageLoop::current();
  }
  void onThreadRunning(MessageLoop* message_loop) override {
    record("running");
    EXPECT_EQ(message_loop, MessageLoop::current());
    // The base version runs the loop; without this call the hook would return at once and the
    // worker would end.
    Thread::Delegate::onThreadRunning(message_loop);
  }
  void onAfterThreadRunning() override {
    record("after");
    after_loop_ = MessageLoop::current();
  }

  std::vector<std::string> events() const {
    std::lock_guard lock(lock_);
    return events_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(lock_);
    return threads_;
  }
  MessageLoop* beforeLoop() const { return before_loop_; }
  MessageLoop* afterLoop() const { return after_loop_; }

 private:
  void record(const char* event) {
    std::lock_guard lock(lock_);
    events_.push_back(event);
    threads_.push_back(std::this_thread::get_id());
  }

  mutable std::mutex lock_;
  std::vector<std::string> events_;
  std::vector<std::thread::id> threads_;
  // Not under |lock_|: the worker writes |before_loop_| before start() returns, and |after_loop_|
  // before stop() has joined.
  MessageLoop* before_loop_ = nullptr;
  MessageLoop* after_loop_ = nullptr;
};

// The parameter is the loop type, so these tests run once with the default pump and once with the
// asio one.
class ThreadTest : public testing::TestWithParam<MessageLoop::Type> {};

INSTANTIATE_TEST_SUITE_P(Pumps,
                         ThreadTest,
                         testing::Values(MessageLoop::TYPE_DEFAULT, MessageLoop::TYPE_ASIO),
                         [](const testing::TestParamInfo<MessageLoop::Type>& info) {
                           return info.param == MessageLoop::TYPE_ASIO ? std::string("Asio")
                                                                       : std::string("Default");
                         });

TEST_P(ThreadTest, DelegateHooksAndTasksRunOnTheNewThread) {
  RecordingDelegate delegate;
  Thread thread;
  EXPECT_FALSE(thread.isRunning());
  EXPECT_EQ(thread.taskRunner(), nullptr);

  thread.start(GetParam(), &delegate);
  // The before-hook has finished before start returns.
  ASSERT_EQ(delegate.events().front(), "before");
  EXPECT_TRUE(thread.isRunning());
  ASSERT_NE(thread.messageLoop(), nullptr);
  EXPECT_EQ(thread.messageLoop(), delegate.beforeLoop());
  EXPECT_EQ(thread.messageLoop()->type(), GetParam());

  // Kept beyond stop(), when the thread itself returns null, for the post to the ended loop below.
  std::shared_ptr<TaskRunner> runner = thread.taskRunner();
  ASSERT_NE(runner, nullptr);
  EXPECT_FALSE(runner->belongsToCurrentThread());

  WaitableEvent done(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
  std::thread::id task_thread;
  // Written before done.signal() and read after the wait, so a plain bool is enough.
  bool belongs = false;
  runner->postTask([&] {
    task_thread = std::this_thread::get_id();
    belongs = runner->belongsToCurrentThread();
    done.signal();
  });
  ASSERT_TRUE(done.wait(kDeadline));

  thread.stop();
  EXPECT_FALSE(thread.isRunning());
  EXPECT_EQ(thread.messageLoop(), nullptr);
  EXPECT_EQ(thread.taskRunner(), nullptr);

  EXPECT_EQ(delegate.events(), (std::vector<std::string>{"before", "running", "after"}));
  // One id per event, in the same order: before, running, after.
  std::vector<std::thread::id> threads = delegate.threads();
  EXPECT_NE(threads[0], std::this_thread::get_id());
  EXPECT_EQ(threads[0], threads[1]);
  EXPECT_EQ(threads[0], threads[2]);
  EXPECT_EQ(task_thread, threads[0]);
  EXPECT_TRUE(belongs);
  EXPECT_EQ(delegate.afterLoop(), delegate.beforeLoop());

  // The loop is gone: its runner drops posts.
  bool ran = false;
  runner->postTask([&] { ran = true; });
  EXPECT_FALSE(ran);

  // Stopping again does nothing.
  thread.stop();
  EXPECT_EQ(delegate.events().size(), 3u);
}

TEST_P(ThreadTest, WithoutDelegateAndRestarted) {
  Thread thread;
  // The second round relies on stop() having left the thread stopped, since start() checks for
  // that state, and on start() waiting for the new loop and not the old one.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    thread.start(GetParam(), nullptr);
    WaitableEvent done(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
    thread.taskRunner()->postTask([&] { done.signal(); });
    EXPECT_TRUE(done.wait(kDeadline));
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
  }
}

TEST(ThreadStopTest, NeverStartedThreadStopsAndJoinsQuietly) {
  Thread thread;
  // No loop was published, so taskRunner() is null and stopSoon() returns without touching the
  // state.
  thread.stopSoon();
  thread.join();
  thread.stop();
  thread.stop();
  EXPECT_FALSE(thread.isRunning());
}

// stopSoon() queues the quit behind the tasks already posted; whatever comes after it is
// destroyed unrun with the worker's loop.
TEST(ThreadStopTest, TasksAfterTheQuitAreDestroyedUnrun) {
  Thread thread;
  thread.start(MessageLoop::TYPE_DEFAULT, nullptr);
  std::shared_ptr<TaskRunner> runner = thread.taskRunner();

  WaitableEvent blocking(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
  WaitableEvent release(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
  std::atomic<bool> first_ran = false;
  std::atomic<bool> second_ran = false;
  // Shows what became of the task that captures it: the count is 2 while the task exists and 1
  // once it is destroyed.
  auto held = std::make_shared<int>(0);

  runner->postTask([&] {
    blocking.signal();
    release.wait();
    first_ran = true;
  });
  // The worker is now inside the first task and stays there until |release|, so the quit and the
  // second task are certain to be queued in this order behind it.
  ASSERT_TRUE(blocking.wait(kDeadline));
  thread.stopSoon();
  runner->postTask([&, held] { second_ran = true; });
  EXPECT_EQ(held.use_count(), 2);
  release.signal();
  // The quit is already posted, so only the wait is left; it also covers the destruction of the
  // worker's loop and its queue.
  thread.join();

  EXPECT_TRUE(first_ran);
  EXPECT_FALSE(second_ran);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(thread.isRunning());
}

// Stopping while the worker's loop ends by itself (a delegate whose run returns at once): the quit
// goes through the runner, which drops it once the loop is gone.
TEST(ThreadStopTest, StopRacesALoopThatEndsByItself) {
  class ShortRun : public Thread::Delegate {
   public:
    // Returns without running the loop, so the worker heads for its end while start() is still
    // returning.
    void onThreadRunning(MessageLoop*) override {}
  };

  // Repeated because the quit may come before or after the loop's end, depending on timing.
  for (int round = 0; round < 50; ++round) {
    ShortRun delegate;
    Thread thread;
    thread.start(MessageLoop::TYPE_DEFAULT, &delegate);
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
  }
}

TEST(ThreadStopTest, DestructorStopsTheThread) {
  // Declared outside the block: the after-hook runs during the thread's destructor and still needs
  // the delegate.
  RecordingDelegate delegate;
  {
    Thread thread;
    thread.start(MessageLoop::TYPE_DEFAULT, &delegate);
  }
  EXPECT_EQ(delegate.events(), (std::vector<std::string>{"before", "running", "after"}));
}

TEST(ThreadAsioTest, WorkerLoopServesIo) {
  Thread thread;
  thread.start(MessageLoop::TYPE_ASIO, nullptr);

  WaitableEvent fired(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
  std::unique_ptr<boost::asio::steady_timer> timer;
  // Created in a task because MessageLoop::current() has to be the worker's loop, whose io_context
  // then runs the handler.
  thread.taskRunner()->postTask([&] {
    timer = std::make_unique<boost::asio::steady_timer>(
        MessageLoop::current()->pumpAsio()->ioContext(), 10ms);
    timer->async_wait([&](const boost::system::error_code& error) {
      EXPECT_FALSE(error);
      fired.signal();
    });
  });
  EXPECT_TRUE(fired.wait(kDeadline));

  // The timer belongs to the worker's io_context: it ends there, before the loop.
  WaitableEvent destroyed(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
  // Resetting on the worker, with a wait for it, also keeps the local |timer| from being destroyed
  // here after the io_context has gone.
  thread.taskRunner()->postTask([&] {
    timer.reset();
    destroyed.signal();
  });
  EXPECT_TRUE(destroyed.wait(kDeadline));
  thread.stop();
}

// The owner's runner as the self-owning thread sees it: forwards posts to the owner's loop and
// ends that loop's run once the forwarded task has run.
class OwnerRunner : public TaskRunner {
 public:
  explicit OwnerRunner(MessageLoop* loop) : loop_(loop), runner_(loop->taskRunner()) {}

  bool belongsToCurrentThread() const override { return runner_->belongsToCurrentThread(); }
  void postTask(std::function<void()> task) override {
    // Atomic because the worker makes this post from quitThread(), while the test reads the count
    // on its own thread.
    ++posts_;
    // A local copy lets the task capture the loop alone, so it does not depend on this runner's
    // lifetime.
    MessageLoop* loop = loop_;
    runner_->postTask([task = std::move(task), loop] {
      task();
      loop->quit();
    });
  }
  // This and the non-nestable posts are passed on without counting or quitting; the deletion comes
  // through postTask().
  void postDelayedTask(std::function<void()> task,
                       const std::chrono::milliseconds& delay) override {
    runner_->postDelayedTask(std::move(task), delay);
  }
  void postNonNestableTask(std::function<void()> task) override {
    runner_->postNonNestableTask(std::move(task));
  }
  void postNonNestableDelayedTask(std::function<void()> task,
                                  const std::chrono::milliseconds& delay) override {
    runner_->postNonNestableDelayedTask(std::move(task), delay);
  }
  void postQuit() override { runner_->postQuit(); }

  int posts() const { return posts_; }

 private:
  MessageLoop* loop_;
  std::shared_ptr<TaskRunner> runner_;
  std::atomic<int> posts_ = 0;
};

// True ends the thread with postQuit() before the last reference is dropped, false by dropping the
// reference alone.
class SelfOwningThreadTest : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(EndedBy,
                         SelfOwningThreadTest,
                         testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("PostQuit")
                                             : std::string("LastReference");
                         });

TEST_P(SelfOwningThreadTest, EndsAndIsDeletedOnTheOwnersThread) {
  MessageLoop owner_loop(MessageLoop::TYPE_DEFAULT);
  auto owner = std::make_shared<OwnerRunner>(&owner_loop);

  std::shared_ptr<TaskRunner> runner = Thread::create(owner);
  ASSERT_NE(runner, nullptr);
  EXPECT_FALSE(runner->belongsToCurrentThread());

  // Tasks posted before the end still run: the worker quits only when idle.
  WaitableEvent ran(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
  // The loop's own runner, not the wrapper that create() returned: holding it does not keep the
  // thread alive, and it can still be used after the thread is deleted.
  std::shared_ptr<TaskRunner> worker_runner;
  bool belongs = false;
  std::atomic<int> later_tasks = 0;
  // Captures |runner| by reference; a copy in the task would be one more reference to the wrapper.
  runner->postTask([&] {
    worker_runner = MessageLoopTaskRunner::current();
    belongs = runner->belongsToCurrentThread();
    ran.signal();
  });
  ASSERT_TRUE(ran.wait(kDeadline));
  EXPECT_TRUE(belongs);
  for (int i = 0; i < 10; ++i)
    runner->postTask([&] { ++later_tasks; });

  if (GetParam())
    runner->postQuit();
  // Drops the last reference, and the wrapper's destructor posts the stop function. After
  // postQuit() that is the second post of it.
  runner.reset();

  // A fallback: if the deletion does not arrive, the loop quits after the deadline and the checks
  // below fail instead of run() blocking forever.
  owner_loop.taskRunner()->postDelayedTask(owner_loop.quitClosure(), kDeadline);
  owner_loop.run();

  // Exactly one deletion, also in the PostQuit case, where the stop function is posted twice.
  EXPECT_EQ(owner->posts(), 1);
  EXPECT_EQ(later_tasks, 10);
  // The thread was deleted, which joined it: its loop is gone and drops posts.
  auto held = std::make_shared<int>(0);
  // A dropped post destroys the lambda and its copy of |held|, which brings the count back to 1; a
  // task still queued would leave it at 2.
  worker_runner->postTask([held] {});
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace base
