/*
 * Runs real message loops, mostly once with the default pump and once with the asio pump, and
 * checks which tasks run, in what order, on which thread and when they are destroyed. Tasks record
 * themselves in locals of the test, and one of them ends the run by a quit. Events hold other
 * threads back until the loop is running, and trackers count destructions, so a task that was
 * dropped can be told from one still queued. Two last tests need no loop: they check the run time
 * computed from a delay and the order of pending tasks.
 */
#include "base/message_loop/message_loop.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/message_loop/message_loop_task_runner.h"
#include "base/waitable_event.h"

namespace base {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Ends a test whose expected tasks never all run, instead of letting it hang.
constexpr std::chrono::milliseconds kWatchdog = 30s;

// Counts its destructions and whether the task holding it ran.
class Tracker {
 public:
  // Tests hold it by shared_ptr because copying a closure copies its captures: the count then
  // rises once, when the last holder goes, and not once for each copy.
  explicit Tracker(int* destroyed) : destroyed_(destroyed) {}
  ~Tracker() { ++*destroyed_; }

 private:
  int* destroyed_;
};

// The parameter is the loop type. TYPE_NONE is not among the values, since a loop without a pump
// cannot be run; it has its own test below.
class MessageLoopTest : public testing::TestWithParam<MessageLoop::Type> {};

INSTANTIATE_TEST_SUITE_P(Pumps,
                         MessageLoopTest,
                         testing::Values(MessageLoop::TYPE_DEFAULT, MessageLoop::TYPE_ASIO),
                         [](const testing::TestParamInfo<MessageLoop::Type>& info) {
                           // Turns the parameter into the last part of the test name, as in
                           // Pumps/MessageLoopTest.TaskOrder/Asio.
                           return info.param == MessageLoop::TYPE_ASIO ? std::string("Asio")
                                                                       : std::string("Default");
                         });

// One post of a sequence; |children| are posted by the task when it runs.
struct Post {
  enum Kind { kTask, kNonNestable, kDelayed, kNonNestableDelayed };

  Kind kind;
  int id;
  // Takes effect only for the two delayed kinds; the other two are posted without it.
  int delay_ms = 0;
  std::vector<Post> children = {};
};

Post task(int id, std::vector<Post> children = {}) {
  return {Post::kTask, id, 0, std::move(children)};
}
Post nonNestable(int id, std::vector<Post> children = {}) {
  return {Post::kNonNestable, id, 0, std::move(children)};
}
Post delayed(int id, int delay_ms, std::vector<Post> children = {}) {
  return {Post::kDelayed, id, delay_ms, std::move(children)};
}
Post nonNestableDelayed(int id, int delay_ms) {
  return {Post::kNonNestableDelayed, id, delay_ms};
}

// Counts children at every depth, since they run as tasks too. For {task(1, {task(3)}), task(2)}
// it gives (1 + 1) + 1 = 3.
size_t countPosts(const std::vector<Post>& posts) {
  size_t count = 0;
  for (const Post& post : posts)
    count += 1 + countPosts(post.children);
  return count;
}

// Posts |posts| through the loop's runner, runs the loop until all of them have run and the loop
// is idle, and gives the order in which they ran.
std::vector<int> runOrder(MessageLoop::Type type, const std::vector<Post>& posts) {
  // A new loop for each call, so nothing left over from one case, such as its pending watchdog,
  // can reach the next.
  MessageLoop loop(type);
  std::shared_ptr<TaskRunner> runner = loop.taskRunner();
  const size_t expected = countPosts(posts);
  std::vector<int> order;

  // A std::function and not a plain lambda, because the closures made inside must call it again to
  // post their children.
  std::function<void(const Post&)> post_one = [&](const Post& post) {
    // The post is captured by copy: a child is a reference into its parent's closure, which is
    // destroyed once the parent has run.
    auto closure = [&, post] {
      order.push_back(post.id);
      for (const Post& child : post.children)
        post_one(child);
      // Anything that runs after this point is a task too many and shows in the order.
      if (order.size() == expected)
        loop.quitWhenIdle();
    };
    auto delay = std::chrono::milliseconds(post.delay_ms);
    switch (post.kind) {
      case Post::kTask:
        runner->postTask(closure);
        break;
      case Post::kNonNestable:
        runner->postNonNestableTask(closure);
        break;
      case Post::kDelayed:
        runner->postDelayedTask(closure, delay);
        break;
      case Post::kNonNestableDelayed:
        runner->postNonNestableDelayedTask(closure, delay);
        break;
    }
  };

  for (const Post& post : posts)
    post_one(post);
  // If a task gets lost, the expected count is never reached; this quit then ends the run and the
  // short order fails the comparison.
  runner->postDelayedTask(loop.quitClosure(), kWatchdog);
  loop.run();
  return order;
}

// Each case lists posts and the ids in the order they must run. In "non-nestable posted from idle
// work", 1 and 2 are both deferred and idle work runs 1, which posts 3 and 4. The next doWork puts
// 3 behind 2 in the deferred queue and runs 4, then idle work takes 2 and 3, giving 1, 4, 2, 3.
TEST_P(MessageLoopTest, TaskOrder) {
  struct Case {
    const char* name;
    std::vector<Post> posts;
    std::vector<int> order;
  };
  // Delays are far apart, so that only the ordering rules decide, never the machine's speed.
  const Case cases[] = {
      {"immediate tasks in posting order", {task(1), task(2), task(3)}, {1, 2, 3}},
      {"non-nestable after the nestable ones", {task(1), nonNestable(2), task(3)}, {1, 3, 2}},
      {"non-nestable tasks keep their order",
       {nonNestable(1), task(2), nonNestable(3), task(4)},
       {2, 4, 1, 3}},
      {"zero and negative delays are immediate",
       {task(1), delayed(2, 0), delayed(3, -5), task(4)},
       {1, 2, 3, 4}},
      {"non-nestable with zero delay is non-nestable",
       {task(1), nonNestableDelayed(2, 0), task(3)},
       {1, 3, 2}},
      {"delayed after immediate", {delayed(1, 50), task(2)}, {2, 1}},
      {"equal delays keep posting order",
       {delayed(1, 100), delayed(2, 100), delayed(3, 100)},
       {1, 2, 3}},
      {"earlier run time posted later runs first",
       {delayed(1, 400), delayed(2, 50), delayed(3, 200)},
       {2, 3, 1}},
      {"due non-nestable delayed task waits for idle work",
       {nonNestableDelayed(1, 50), delayed(2, 400)},
       {1, 2}},
      {"task posted by a task runs after those already queued",
       {task(1, {task(3)}), task(2)},
       {1, 2, 3}},
      {"non-nestable posted by a task waits for idle work",
       {task(1, {nonNestable(4), task(3)}), task(2)},
       {1, 2, 3, 4}},
      {"deferred task waits while immediate work keeps coming",
       {nonNestable(1), task(2, {task(3, {task(4)})})},
       {2, 3, 4, 1}},
      {"non-nestable posted from idle work",
       {nonNestable(1, {nonNestable(3), task(4)}), nonNestable(2)},
       {1, 4, 2, 3}},
      {"delayed task posted by a task", {task(1, {delayed(3, 50)}), task(2)}, {1, 2, 3}},
      {"immediate task posted by a delayed task",
       {delayed(1, 50, {task(2), delayed(4, 100)}), delayed(3, 600)},
       {1, 2, 4, 3}},
  };

  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    EXPECT_EQ(runOrder(GetParam(), test_case.posts), test_case.order);
  }
}

// Order is promised only among the posts of one thread, so each thread's numbers go to a vector of
// their own and nothing is checked between threads.
TEST_P(MessageLoopTest, PostsFromManyThreadsArriveOnceInPostingOrder) {
  constexpr int kThreads = 8;
  constexpr int kTasksPerThread = 5000;

  MessageLoop loop(GetParam());
  std::shared_ptr<TaskRunner> runner = loop.taskRunner();
  // One signal has to release all eight posters, including those that start to wait after it.
  WaitableEvent loop_running(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
  std::vector<std::vector<int>> received(kThreads);
  int total = 0;
  std::thread::id loop_thread = std::this_thread::get_id();
  // Atomic because a misplaced task would raise it from another thread. The vectors and the total
  // are plain, as only tasks on the loop's thread should touch them.
  std::atomic<int> wrong_thread = 0;

  // Sent from a task, so the posters start only once the loop is really working through its queue.
  runner->postTask([&] { loop_running.signal(); });

  std::vector<std::thread> posters;
  for (int thread = 0; thread < kThreads; ++thread) {
    posters.emplace_back([&, thread] {
      // Post while the loop runs, so that posts race its taking of the queue.
      loop_running.wait();
      for (int i = 0; i < kTasksPerThread; ++i) {
        runner->postTask([&, thread, i] {
          if (std::this_thread::get_id() != loop_thread)
            ++wrong_thread;
          received[thread].push_back(i);
          if (++total == kThreads * kTasksPerThread)
            loop.quit();
        });
      }
    });
  }

  runner->postDelayedTask(loop.quitClosure(), kWatchdog);
  loop.run();
  for (std::thread& poster : posters)
    poster.join();

  EXPECT_EQ(wrong_thread, 0);
  std::vector<int> expected(kTasksPerThread);
  for (int i = 0; i < kTasksPerThread; ++i)
    expected[i] = i;
  // Comparing with 0 to 4999 in sequence shows a lost, a doubled and a misplaced task alike.
  for (int thread = 0; thread < kThreads; ++thread) {
    SCOPED_TRACE(thread);
    EXPECT_EQ(received[thread], expected);
  }
}

TEST_P(MessageLoopTest, DelayedTasksNeverRunEarly) {
  MessageLoop loop(GetParam());
  std::shared_ptr<TaskRunner> runner = loop.taskRunner();
  const std::chrono::milliseconds delays[] = {1ms, 3ms, 30ms, 120ms};
  std::vector<std::pair<std::chrono::milliseconds, Clock::duration>> ran;

  // Read before the first post, so the time measured for a task is never shorter than its own
  // wait. Read later, it could make a punctual task look early.
  Clock::time_point posted = Clock::now();
  for (auto delay : delays) {
    runner->postDelayedTask(
        [&, delay] {
          ran.emplace_back(delay, Clock::now() - posted);
          if (ran.size() == std::size(delays))
            loop.quit();
        },
        delay);
  }
  runner->postDelayedTask(loop.quitClosure(), kWatchdog);
  loop.run();

  ASSERT_EQ(ran.size(), std::size(delays));
  // The delays rise, so running order equals posting order. Only a lower bound is checked, since a
  // busy machine may run a task late.
  for (size_t i = 0; i < ran.size(); ++i) {
    EXPECT_EQ(ran[i].first, delays[i]);
    EXPECT_GE(ran[i].second, delays[i]);
  }
}

TEST_P(MessageLoopTest, PostFromAnotherThreadWakesLoopWaitingForDelayedTask) {
  MessageLoop loop(GetParam());
  std::shared_ptr<TaskRunner> runner = loop.taskRunner();
  WaitableEvent waiting(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
  constexpr auto kLate = 20s;
  bool late_ran = false;
  bool woken = false;

  // If the other thread's post failed to wake the loop, the loop would sleep until this task is
  // due, and the elapsed time checked at the end would reach 20 s.
  runner->postDelayedTask([&] { late_ran = true; }, kLate);
  // Queued behind the late task, so by the time it signals, the loop has already moved that one to
  // its delayed queue.
  runner->postTask([&] { waiting.signal(); });
  Clock::time_point start = Clock::now();
  std::thread poster([&] {
    waiting.wait();
    runner->postTask([&] {
      woken = true;
      loop.quit();
    });
  });
  loop.run();
  poster.join();

  EXPECT_TRUE(woken);
  EXPECT_FALSE(late_ran);
  // The loop must not have slept until the delayed task was due.
  EXPECT_LT(Clock::now() - start, kLate);
}

TEST_P(MessageLoopTest, QuitLeavesLaterTasksToTheNextRunOrTheDestructor) {
  int destroyed = 0;
  std::vector<int> order;
  {
    MessageLoop loop(GetParam());
    std::shared_ptr<TaskRunner> runner = loop.taskRunner();
    auto tracker = std::make_shared<Tracker>(&destroyed);

    runner->postTask([&] { order.push_back(1); });
    // This quit is a task in the queue, unlike a direct quit(). The queue reads 1, quit, 2, quit,
    // 3, so the first run stops after 1, the second after 2, and 3 is left to the destructor.
    runner->postQuit();
    runner->postTask([&] { order.push_back(2); });
    runner->postQuit();
    runner->postTask([&, tracker] { order.push_back(3); });
    // Leaves the third task as the only holder, so the count can rise only when that task is
    // destroyed.
    tracker.reset();

    loop.run();
    EXPECT_EQ(order, (std::vector<int>{1}));
    // A loop may run again; it goes on where it stopped.
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(destroyed, 1);
}

TEST_P(MessageLoopTest, QuitWhenIdleRunsDeferredTasksFirst) {
  MessageLoop loop(GetParam());
  std::shared_ptr<TaskRunner> runner = loop.taskRunner();
  std::vector<int> order;

  runner->postNonNestableTask([&] { order.push_back(1); });
  // Runs before task 3 but only sets a flag. The flag is looked at in idle work once the deferred
  // queue is empty, so 3 runs first, then the deferred 1 and 2, and only then does the loop quit.
  runner->postTask(loop.quitWhenIdleClosure());
  runner->postNonNestableTask([&] { order.push_back(2); });
  runner->postTask([&] { order.push_back(3); });
  runner->postDelayedTask(loop.quitClosure(), kWatchdog);
  loop.run();

  EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
}

TEST_P(MessageLoopTest, QuitWhenIdleDoesNotWaitForDelayedTasksAndEndsOneRun) {
  MessageLoop loop(GetParam());
  std::shared_ptr<TaskRunner> runner = loop.taskRunner();
  std::vector<int> order;

  // Due far too late for this test: it shows that a delayed task which is not yet due does not
  // count as work to wait for.
  runner->postDelayedTask([&] { order.push_back(1); }, kWatchdog);
  runner->postTask(loop.quitWhenIdleClosure());
  loop.run();
  EXPECT_TRUE(order.empty());

  // The next run is not cut short at its first idle moment.
  runner->postTask([&] { order.push_back(2); });
  // Between task 2 and this one the loop goes idle for about 20 ms. A flag left over from the
  // first run would quit there, and 3 would be missing.
  runner->postDelayedTask(
      [&] {
        order.push_back(3);
        loop.quit();
      },
      20ms);
  loop.run();
  EXPECT_EQ(order, (std::vector<int>{2, 3}));
}

// The loop has nothing left to run when the quit arrives, so the post itself must wake it. The
// test passes by run() returning.
TEST_P(MessageLoopTest, PostQuitFromAnotherThreadEndsIdleLoop) {
  MessageLoop loop(GetParam());
  std::shared_ptr<TaskRunner> runner = loop.taskRunner();
  WaitableEvent running(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);

  runner->postTask([&] { running.signal(); });
  std::thread quitter([&] {
    running.wait();
    EXPECT_FALSE(runner->belongsToCurrentThread());
    runner->postQuit();
  });
  loop.run();
  quitter.join();
}

TEST_P(MessageLoopTest, RunnerAfterLoopIsGone) {
  std::shared_ptr<TaskRunner> runner;
  {
    MessageLoop loop(GetParam());
    EXPECT_EQ(MessageLoop::current(), &loop);
    EXPECT_EQ(MessageLoopTaskRunner::current(), loop.taskRunner());
    // This share keeps the runner alive past the loop, whose destructor detaches it and gives up
    // its own share.
    runner = loop.taskRunner();
  }
  EXPECT_EQ(MessageLoop::current(), nullptr);
  EXPECT_EQ(MessageLoopTaskRunner::current(), nullptr);

  // The closure ends in the posting thread, during the call.
  int destroyed = 0;
  auto tracker = std::make_shared<Tracker>(&destroyed);
  runner->postTask([tracker] {});
  runner->postDelayedTask([tracker] {}, 10ms);
  runner->postNonNestableTask([tracker] {});
  runner->postNonNestableDelayedTask([tracker] {}, 10ms);
  runner->postQuit();
  // Each of the four closures held a share during its call; a count of 1 means that none was kept.
  EXPECT_EQ(tracker.use_count(), 1);
  tracker.reset();
  EXPECT_EQ(destroyed, 1);

  // The runner compares thread ids stored when it was made, so the answer does not depend on the
  // loop.
  EXPECT_TRUE(runner->belongsToCurrentThread());
  bool other_thread_belongs = true;
  std::thread([&] { other_thread_belongs = runner->belongsToCurrentThread(); }).join();
  EXPECT_FALSE(other_thread_belongs);
}

// Tasks that post more tasks while the loop destroys them: every one of them is destroyed unrun.
TEST_P(MessageLoopTest, DestructionDestroysTasksPostedWhileDestroying) {
  int destroyed = 0;
  bool ran = false;

  // Posts a new task holding a Reposter one level shallower when it is destroyed.
  class Reposter {
   public:
    Reposter(std::shared_ptr<TaskRunner> runner, int depth, int* destroyed, bool* ran)
        : runner_(std::move(runner)), depth_(depth), destroyed_(destroyed), ran_(ran) {}
    ~Reposter() {
      ++*destroyed_;
      if (depth_ == 0)
        return;
      auto next = std::make_shared<Reposter>(runner_, depth_ - 1, destroyed_, ran_);
      // Copied to a local because capturing the member would capture this, and the object is gone
      // by the time the closure could be used.
      bool* ran = ran_;
      // The loop's destructor is running here, but the runner is detached only after the queues
      // are emptied, so the post is still accepted.
      runner_->postDelayedTask([next, ran] { *ran = true; }, 10ms);
    }

   private:
    std::shared_ptr<TaskRunner> runner_;
    int depth_;
    int* destroyed_;
    bool* ran_;
  };

  {
    MessageLoop loop(GetParam());
    // Depth 5 makes a chain of six objects, 5 down to 0. Each pass of the loop's destructor
    // empties the queues twice: 5 and 4 go in the first pass, 3 and 2 in the second, 1 and 0 in
    // the third.
    auto reposter = std::make_shared<Reposter>(loop.taskRunner(), 5, &destroyed, &ran);
    loop.postTask([reposter, &ran] { ran = true; });
    reposter.reset();
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(destroyed, 6);
}

TEST_P(MessageLoopTest, DeleteSoonDeletesOnceFromIdleWork) {
  struct Deletable {
    std::vector<std::string>* log;
    std::thread::id* thread;
    ~Deletable() {
      log->push_back("deleted");
      *thread = std::this_thread::get_id();
    }
  };

  // Declared before the loop, because a Deletable still queued writes to them while the loop is
  // being destroyed.
  std::vector<std::string> log;
  std::thread::id deleted_on;
  std::thread::id loop_thread;
  std::shared_ptr<TaskRunner> runner;
  {
    MessageLoop loop(GetParam());
    runner = loop.taskRunner();
    loop_thread = std::this_thread::get_id();

    // Posted from another thread; deleted on the loop's thread.
    std::thread([&] {
      runner->postTask([&] { log.push_back("1"); });
      runner->deleteSoon(new Deletable{&log, &deleted_on});
      runner->postTask([&] { log.push_back("2"); });
      runner->postDelayedTask([&] { log.push_back("late"); }, 300ms);
    }).join();
    // The posting thread has been joined, so this comes behind all its posts. The quit waits for
    // the deferred deletion but not for the 300 ms task, which is why "late" stays out of the log.
    runner->postTask(loop.quitWhenIdleClosure());
    loop.run();
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "deleted"}));
    EXPECT_EQ(deleted_on, loop_thread);

    // Destroyed before it could run: deleted by the loop's destructor.
    runner->deleteSoon(std::unique_ptr<Deletable>(new Deletable{&log, &deleted_on}));
    // Still three entries: the deletion is only queued, and the fourth comes when the loop is
    // destroyed.
    EXPECT_EQ(log.size(), 3u);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "deleted", "deleted"}));

  // No loop: deleted before deleteSoon returns, in the calling thread.
  std::thread([&] {
    // Called away from the former loop thread, so the matching id shows that the caller's thread
    // did the deleting.
    runner->deleteSoon(new Deletable{&log, &deleted_on});
    EXPECT_EQ(deleted_on, std::this_thread::get_id());
  }).join();
  EXPECT_EQ(log.size(), 5u);
}

TEST_P(MessageLoopTest, EmptyTaskThrowsOutOfRun) {
  MessageLoop loop(GetParam());
  // An empty closure is queued like any other and fails only when it is called; the exception then
  // passes through the pump and out of run().
  loop.postTask(std::function<void()>());
  EXPECT_THROW(loop.run(), std::bad_function_call);
}

TEST_P(MessageLoopTest, PumpAsioOnlyForAsioLoops) {
  MessageLoop loop(GetParam());
  EXPECT_EQ(loop.type(), GetParam());
  // pumpAsio looks at the loop's type before it casts, so a default loop gives null although it
  // does have a pump.
  EXPECT_EQ(loop.pumpAsio() != nullptr, GetParam() == MessageLoop::TYPE_ASIO);
}

TEST(MessageLoopNoneTest, QueuesWithoutPumpAndDestroysTasksUnrun) {
  int destroyed = 0;
  bool ran = false;
  {
    MessageLoop loop(MessageLoop::TYPE_NONE);
    EXPECT_EQ(loop.pumpAsio(), nullptr);
    auto tracker = std::make_shared<Tracker>(&destroyed);
    // With no pump there is nothing to wake, and the task stays in the incoming queue.
    loop.taskRunner()->postTask([tracker, &ran] { ran = true; });
    loop.taskRunner()->postDelayedTask([tracker, &ran] { ran = true; }, 10ms);
    tracker.reset();
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_FALSE(ran);
  // Both closures shared one tracker, so destroying the two of them counts once.
  EXPECT_EQ(destroyed, 1);
}

TEST(MessageLoopDelayTest, RunTimeFromDelay) {
  EXPECT_EQ(MessageLoop::calculateDelayedRuntime(0ms), MessageLoop::TimePoint());
  EXPECT_EQ(MessageLoop::calculateDelayedRuntime(-5ms), MessageLoop::TimePoint());
  // The clock is read on both sides of the call, so the reading taken inside lies between them and
  // the run time must fall within these bounds plus 250 ms.
  Clock::time_point before = Clock::now();
  MessageLoop::TimePoint run_time = MessageLoop::calculateDelayedRuntime(250ms);
  EXPECT_GE(run_time, before + 250ms);
  EXPECT_LE(run_time, Clock::now() + 250ms);
}

TEST(PendingTaskTest, DelayedQueueOrder) {
  MessageLoop::TimePoint early = Clock::now();
  MessageLoop::TimePoint late = early + 1ms;
  PendingTask early_first([] {}, early, true, 1);
  PendingTask early_second([] {}, early, true, 2);
  // Has the lowest sequence number but the later time, so the checks against it pass only if time
  // is compared before sequence.
  PendingTask late_first([] {}, late, true, 0);

  // The greatest element is the one to run first.
  EXPECT_TRUE(late_first < early_first);
  EXPECT_FALSE(early_first < late_first);
  EXPECT_TRUE(early_second < early_first);
  EXPECT_FALSE(early_first < early_second);
  // std::priority_queue needs a strict ordering, in which no element is less than itself.
  EXPECT_FALSE(early_first < early_first);
}

}  // namespace
}  // namespace base
