#ifndef BASE_WAITABLE_EVENT_H
#define BASE_WAITABLE_EVENT_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace base {

// Lets threads block until another thread signals. Any thread may use it; no thread may still be
// waiting when it is destroyed.
class WaitableEvent {
 public:
  enum ResetPolicy : int32_t {
    MANUAL = 0,     // Stays signaled until reset().
    AUTOMATIC = 1,  // A successful wait clears it.
  };

  // Note the order: 0 is the signaled state.
  enum InitialState : int32_t {
    SIGNALED = 0,
    NOT_SIGNALED = 1,
  };

  WaitableEvent(ResetPolicy reset_policy, InitialState initial_state);
  ~WaitableEvent() = default;

  WaitableEvent(const WaitableEvent&) = delete;
  WaitableEvent& operator=(const WaitableEvent&) = delete;

  // Sets the event and wakes every waiter.
  void signal();
  void reset();
  bool isSignaled() const;

  void wait();
  // Waits at most |timeout| in all, on the steady clock; whether the event was signaled.
  bool wait(const std::chrono::milliseconds& timeout);

 private:
  std::condition_variable condition_;
  mutable std::mutex lock_;
  bool signaled_;  // Guarded by |lock_|.
  const bool automatic_reset_;
};

}  // namespace base

#endif  // BASE_WAITABLE_EVENT_H
