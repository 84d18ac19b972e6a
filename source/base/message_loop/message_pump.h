#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_H
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_H

#include <chrono>

namespace base {

// Decides how a message loop's thread waits when it has nothing to do.
class MessagePump {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // What a pump drives; each operation answers whether it ran a task.
  class Delegate {
   public:
    virtual ~Delegate() = default;

    virtual bool doWork() = 0;
    // Sets |*next_delayed_work_time| to the run time of the next delayed task, or to the epoch
    // when there is none.
    virtual bool doDelayedWork(TimePoint* next_delayed_work_time) = 0;
    virtual bool doIdleWork() = 0;
  };

  virtual ~MessagePump() = default;

  // Runs until quit() is called from inside the run.
  virtual void run(Delegate* delegate) = 0;
  // Makes run() return at its next check. Does not wake the pump: call it on the pump's thread.
  virtual void quit() = 0;
  // Wakes the pump; any thread.
  virtual void scheduleWork() = 0;
  // The run time of the next delayed task; the pump's thread only.
  virtual void scheduleDelayedWork(const TimePoint& delayed_work_time) = 0;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_H
