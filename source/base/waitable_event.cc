#include "base/waitable_event.h"

namespace base {

WaitableEvent::WaitableEvent(ResetPolicy reset_policy, InitialState initial_state)
    : signaled_(initial_state == InitialState::SIGNALED),
      automatic_reset_(reset_policy == ResetPolicy::AUTOMATIC) {}

void WaitableEvent::signal() {
  {
    std::lock_guard lock(lock_);
    signaled_ = true;
  }
  condition_.notify_all();
}

void WaitableEvent::reset() {
  std::lock_guard lock(lock_);
  signaled_ = false;
}

bool WaitableEvent::isSignaled() const {
  std::lock_guard lock(lock_);
  return signaled_;
}

void WaitableEvent::wait() {
  std::unique_lock lock(lock_);
  condition_.wait(lock, [this] { return signaled_; });
  if (automatic_reset_)
    signaled_ = false;
}

bool WaitableEvent::wait(const std::chrono::milliseconds& timeout) {
  std::unique_lock lock(lock_);
  if (!signaled_) {
    if (timeout <= std::chrono::milliseconds(0))
      return false;
    // One deadline for the whole wait: wake-ups that find the event clear (spurious ones, or a
    // signal taken by another waiter) do not extend it.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!condition_.wait_until(lock, deadline, [this] { return signaled_; }))
      return false;
  }
  if (automatic_reset_)
    signaled_ = false;
  return true;
}

}  // namespace base
