#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_ASIO_H
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_ASIO_H

#include <boost/asio/io_context.hpp>

#include "base/message_loop/message_pump.h"

namespace base {

// Owns the io_context of its thread and interleaves the loop's tasks with the completion handlers
// of the sockets and timers on it. Channels reach it through
// MessageLoop::current()->pumpAsio()->ioContext() on the thread that runs their completions.
class MessagePumpForAsio final : public MessagePump {
 public:
  MessagePumpForAsio();
  ~MessagePumpForAsio() override;

  MessagePumpForAsio(const MessagePumpForAsio&) = delete;
  MessagePumpForAsio& operator=(const MessagePumpForAsio&) = delete;

  void run(Delegate* delegate) override;
  void quit() override;
  void scheduleWork() override;
  void scheduleDelayedWork(const TimePoint& delayed_work_time) override;

  boost::asio::io_context& ioContext() { return io_context_; }

 private:
  // The pump's thread only.
  bool keep_running_ = true;
  // One thread runs every handler.
  boost::asio::io_context io_context_{1};
  // The pump's thread only; the epoch when nothing is delayed.
  TimePoint delayed_work_time_;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_ASIO_H
