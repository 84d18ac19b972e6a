/*
 * Runs timers on a real message loop, once for each of two loop types, and checks when callbacks
 * fire and what stopping, restarting or destroying a timer does to signals already posted. A test
 * starts its timer, then blocks in the loop until a posted quit task ends it, and reads the
 * results afterwards. Callbacks run on the thread that runs the loop, so the results need no
 * locking. The last test uses a runner whose loop is already gone.
 */
#include "base/waitable_timer.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"

namespace base {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kWatchdog = 30s;

class WaitableTimerTest : public testing::TestWithParam<MessageLoop::Type> {
 protected:
  WaitableTimerTest() : loop_(GetParam()), runner_(loop_.taskRunner()) {
    // Posted ahead of each test's own tasks: if a timer never fires, nothing else may end the run,
    // and this quit turns the hang into failed expectations.
    runner_->postDelayedTask(loop_.quitClosure(), kWatchdog);
  }

  // Ends the run after |delay|, long after anything that should not happen would have happened.
  void quitAfter(std::chrono::milliseconds delay) {
    runner_->postDelayedTask(loop_.quitClosure(), delay);
  }

  // Declared before |runner_|, which is initialised from it.
  MessageLoop loop_;
  std::shared_ptr<TaskRunner> runner_;
};

INSTANTIATE_TEST_SUITE_P(Pumps,
                         WaitableTimerTest,
                         testing::Values(MessageLoop::TYPE_DEFAULT, MessageLoop::TYPE_ASIO),
                         [](const testing::TestParamInfo<MessageLoop::Type>& info) {
                           return info.param == MessageLoop::TYPE_ASIO ? std::string("Asio")
                                                                       : std::string("Default");
                         });

TEST_P(WaitableTimerTest, SingleShotFiresOnceAndStaysActive) {
  WaitableTimer timer(WaitableTimer::SINGLE_SHOT, runner_);
  EXPECT_FALSE(timer.isActive());
  int fired = 0;
  Clock::time_point started = Clock::now();
  Clock::duration elapsed{};

  timer.start(30ms, [&] {
    ++fired;
    elapsed = Clock::now() - started;
    // Posted from the callback, so the loop runs 150 ms past the firing, five more intervals of 30
    // ms in which a wrong second firing would be counted.
    quitAfter(150ms);
  });
  EXPECT_TRUE(timer.isActive());
  loop_.run();

  EXPECT_EQ(fired, 1);
  EXPECT_GE(elapsed, 30ms);
  EXPECT_TRUE(timer.isActive());
  timer.stop();
  EXPECT_FALSE(timer.isActive());
}

TEST_P(WaitableTimerTest, StopBeforeFiring) {
  WaitableTimer timer(WaitableTimer::SINGLE_SHOT, runner_);
  bool fired = false;
  timer.start(20ms, [&] { fired = true; });
  timer.stop();
  EXPECT_FALSE(timer.isActive());
  quitAfter(200ms);
  loop_.run();
  EXPECT_FALSE(fired);
}

TEST_P(WaitableTimerTest, StartAgainReplacesTheCallback) {
  WaitableTimer timer(WaitableTimer::SINGLE_SHOT, runner_);
  std::vector<int> fired;
  timer.start(20ms, [&] { fired.push_back(1); });
  // Detaches the first callback's state. Its signal still arrives at about 20 ms but finds the
  // state detached and returns, so only 2 is recorded.
  timer.start(40ms, [&] {
    fired.push_back(2);
    quitAfter(150ms);
  });
  loop_.run();
  EXPECT_EQ(fired, (std::vector<int>{2}));
}

// Each signal is due one interval after the previous callback returned.
TEST_P(WaitableTimerTest, RepeatingStoppedFromItsCallback) {
  constexpr auto kInterval = 20ms;
  constexpr auto kBusy = 15ms;
  WaitableTimer timer(WaitableTimer::REPEATED, runner_);
  std::vector<Clock::time_point> fired;
  std::vector<Clock::time_point> returned;

  timer.start(kInterval, [&] {
    fired.push_back(Clock::now());
    // A callback that takes a while, without sleeping.
    while (Clock::now() - fired.back() < kBusy) {
    }
    // After this third call returns, the timer sees that it was stopped and posts nothing more.
    // The 200 ms that follow leave room for a wrong fourth call.
    if (fired.size() == 3) {
      timer.stop();
      quitAfter(10 * kInterval);
    }
    returned.push_back(Clock::now());
  });
  Clock::time_point started = Clock::now();
  loop_.run();

  ASSERT_EQ(fired.size(), 3u);
  EXPECT_FALSE(timer.isActive());
  EXPECT_GE(fired[0] - started, kInterval);
  // The next signal is posted only after the callback has returned, so consecutive firings lie at
  // least 15 + 20 = 35 ms apart.
  for (size_t i = 1; i < fired.size(); ++i)
    EXPECT_GE(fired[i] - returned[i - 1], kInterval);
}

// Stopping or restarting the timer from its own callback must leave the running callable (and what
// it captured) intact until it returns.
TEST_P(WaitableTimerTest, CallbackRestartsItsTimer) {
  WaitableTimer timer(WaitableTimer::REPEATED, runner_);
  std::vector<std::string> log;
  std::string first_text(100, 'a');
  std::string second_text(100, 'b');

  // The callable owns a copy of the text, and 100 characters are usually too many for a string's
  // inline buffer, so reading it after the restart touches memory that would be freed had the
  // callable been destroyed. The old state, now detached, does not repeat; the new one logs "b".
  timer.start(5ms, [&, text = first_text] {
    log.push_back("first");
    timer.start(5ms, [&, text = second_text] {
      timer.stop();
      log.push_back(text.substr(0, 1));
      quitAfter(50ms);
    });
    // Still alive after the restart.
    log.push_back(text.substr(0, 1));
  });
  loop_.run();

  EXPECT_EQ(log, (std::vector<std::string>{"first", "a", "b"}));
}

TEST_P(WaitableTimerTest, CallbackDestroysItsTimer) {
  auto timer = std::make_unique<WaitableTimer>(WaitableTimer::REPEATED, runner_);
  std::vector<std::string> log;

  timer->start(5ms, [&, text = std::string(100, 'x')] {
    // Destroys the timer during its own callback. The running task holds a reference to the inner
    // state, which therefore survives until the call has unwound.
    timer.reset();
    log.push_back(text.substr(0, 1));
    quitAfter(50ms);
  });
  loop_.run();

  EXPECT_EQ(log, (std::vector<std::string>{"x"}));
}

TEST_P(WaitableTimerTest, DestroyedTimersPendingSignalDoesNothing) {
  bool fired = false;
  auto held = std::make_shared<int>(0);
  {
    WaitableTimer timer(WaitableTimer::SINGLE_SHOT, runner_);
    timer.start(0ms, [&, held] { fired = true; });
  }
  // The callback is gone with the timer; the signal still in the queue holds nothing of it.
  EXPECT_EQ(held.use_count(), 1);
  // Queued behind the 0 ms signal, which start() posted first.
  runner_->postTask(loop_.quitWhenIdleClosure());
  loop_.run();
  EXPECT_FALSE(fired);
}

TEST(WaitableTimerNoLoopTest, RunnerWithoutLoopNeverFires) {
  std::shared_ptr<TaskRunner> runner;
  {
    MessageLoop loop;
    runner = loop.taskRunner();
  }
  bool fired = false;
  WaitableTimer timer(WaitableTimer::REPEATED, runner);
  timer.start(0ms, [&] { fired = true; });
  // Tells only that start() was called without a later stop(), not that a signal can still arrive.
  EXPECT_TRUE(timer.isActive());
  timer.stop();
  EXPECT_FALSE(fired);
}

}  // namespace
}  // namespace base
