#include "base/message_loop/message_pump_asio.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "base/logging.h"

namespace base {

namespace {

constexpr std::chrono::milliseconds kMinimumWait(1);

}  // namespace

MessagePumpForAsio::MessagePumpForAsio() {
  LOG(LS_INFO) << "Ctor";
}

MessagePumpForAsio::~MessagePumpForAsio() {
  LOG(LS_INFO) << "Dtor";
}

void MessagePumpForAsio::run(Delegate* delegate) {
  // Outstanding work for the whole run, so that a blocking run_one() does not return merely
  // because no asynchronous operation is pending.
  auto work = boost::asio::make_work_guard(io_context_);

  for (;;) {
    bool did_work = delegate->doWork();
    if (!keep_running_)
      break;

    bool did_delayed_work = delegate->doDelayedWork(&delayed_work_time_);
    if (!keep_running_)
      break;

    io_context_.restart();
    bool did_io = io_context_.poll() != 0;
    if (!keep_running_)
      break;

    if (did_work || did_delayed_work || did_io)
      continue;

    bool did_idle_work = delegate->doIdleWork();
    if (!keep_running_)
      break;

    if (did_idle_work)
      continue;

    if (delayed_work_time_ == TimePoint()) {
      io_context_.restart();
      io_context_.run_one();
      continue;
    }

    auto remaining = delayed_work_time_ - std::chrono::steady_clock::now();
    if (remaining < kMinimumWait) {
      // Due within a millisecond: iterate instead of sleeping, which could overshoot.
      delayed_work_time_ = TimePoint();
      continue;
    }

    io_context_.restart();
    io_context_.run_one_until(std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::milliseconds>(remaining));
  }

  keep_running_ = true;
  work.reset();
}

void MessagePumpForAsio::quit() {
  keep_running_ = false;
}

void MessagePumpForAsio::scheduleWork() {
  // Running this empty handler is the wake-up; post() never runs it inside the caller.
  boost::asio::post(io_context_, [] {});
}

void MessagePumpForAsio::scheduleDelayedWork(const TimePoint& delayed_work_time) {
  delayed_work_time_ = delayed_work_time;
}

}  // namespace base
