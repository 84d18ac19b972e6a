#ifndef BASE_WAITABLE_TIMER_H
#define BASE_WAITABLE_TIMER_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/memory/local_shared_ptr.h"

namespace base {

class TaskRunner;

// Runs a callback once or repeatedly after a delay, on the thread of a task runner. start(), stop()
// and destruction belong to that thread. The callback may stop, restart or destroy its own timer.
class WaitableTimer {
 public:
  enum Type : int32_t {
    SINGLE_SHOT = 0,
    // The next signal is due one interval after the callback returned.
    REPEATED = 1,
  };

  WaitableTimer(Type type, std::shared_ptr<TaskRunner> task_runner);
  ~WaitableTimer();

  WaitableTimer(const WaitableTimer&) = delete;
  WaitableTimer& operator=(const WaitableTimer&) = delete;

  // Replaces a running timer. An interval of 0 ms or less makes the signal an immediate task.
  void start(const std::chrono::milliseconds& interval, std::function<void()> callback);
  // A signal already posted then does nothing.
  void stop();
  // Started and not stopped since; a single-shot timer that has fired stays active.
  bool isActive() const;

 private:
  class Impl;

  // Empty while stopped. Each posted signal holds its own reference, so the state outlives a stop
  // or the timer itself while a signal is in flight.
  local_shared_ptr<Impl> impl_;
  Type type_;
  std::shared_ptr<TaskRunner> task_runner_;
};

}  // namespace base

#endif  // BASE_WAITABLE_TIMER_H
