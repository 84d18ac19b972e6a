/*
 * Runs a thread's loop by alternating immediate and delayed tasks, turning to idle work only when
 * neither ran anything, and sleeping only when idle work did not either. A wake-up sets a flag
 * under the mutex before notifying, so one sent ahead of the sleep is not lost. The other state is
 * unlocked because it belongs to the pump's thread.
 */
#include "base/message_loop/message_pump_default.h"

namespace base {

namespace {

constexpr std::chrono::milliseconds kMinimumWait(1);

}  // namespace

void MessagePumpDefault::run(Delegate* delegate) {
  for (;;) {
    bool did_work = delegate->doWork();
    if (!keep_running_)
      break;

    did_work |= delegate->doDelayedWork(&delayed_work_time_);
    if (!keep_running_)
      break;

    if (did_work)
      continue;

    did_work = delegate->doIdleWork();
    if (!keep_running_)
      break;

    if (did_work)
      continue;

    wait();
  }

  // Lets run() be entered again after a quit.
  keep_running_ = true;
}

void MessagePumpDefault::wait() {
  std::unique_lock lock(have_work_lock_);

  if (delayed_work_time_ == TimePoint()) {
    have_work_condition_.wait(lock, [this] { return have_work_; });
    have_work_ = false;
    return;
  }

  for (;;) {
    auto remaining = delayed_work_time_ - std::chrono::steady_clock::now();
    if (remaining < kMinimumWait) {
      // Due within a millisecond: iterate instead of sleeping, which could overshoot.
      delayed_work_time_ = TimePoint();
      break;
    }
    if (have_work_)
      break;
    // Rounds down: with 5.7 ms left it waits 5, and the last fraction is spent iterating.
    auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(remaining);
    if (have_work_condition_.wait_for(lock, timeout) == std::cv_status::timeout)
      break;
  }

  have_work_ = false;
}

void MessagePumpDefault::quit() {
  keep_running_ = false;
}

void MessagePumpDefault::scheduleWork() {
  {
    std::lock_guard lock(have_work_lock_);
    have_work_ = true;
  }
  have_work_condition_.notify_one();
}

void MessagePumpDefault::scheduleDelayedWork(const TimePoint& delayed_work_time) {
  delayed_work_time_ = delayed_work_time;
}

}  // namespace base
