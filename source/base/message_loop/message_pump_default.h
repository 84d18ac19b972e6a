#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_DEFAULT_H
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_DEFAULT_H

#include <condition_variable>
#include <mutex>

#include "base/message_loop/message_pump.h"

namespace base {

// Waits on a condition variable, for as long as the next delayed task allows.
class MessagePumpDefault final : public MessagePump {
 public:
  MessagePumpDefault() = default;
  ~MessagePumpDefault() override = default;

  MessagePumpDefault(const MessagePumpDefault&) = delete;
  MessagePumpDefault& operator=(const MessagePumpDefault&) = delete;

  void run(Delegate* delegate) override;
  void quit() override;
  void scheduleWork() override;
  void scheduleDelayedWork(const TimePoint& delayed_work_time) override;

 private:
  // Blocks until work is scheduled or the delayed work time has come.
  void wait();

  // The pump's thread only.
  bool keep_running_ = true;

  std::condition_variable have_work_condition_;
  bool have_work_ = false;  // Guarded by |have_work_lock_|.
  std::mutex have_work_lock_;

  // The pump's thread only; the epoch when nothing is delayed.
  TimePoint delayed_work_time_;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_DEFAULT_H
