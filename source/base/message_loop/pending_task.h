#ifndef BASE_MESSAGE_LOOP_PENDING_TASK_H
#define BASE_MESSAGE_LOOP_PENDING_TASK_H

#include <chrono>
#include <cstdint>
#include <functional>

namespace base {

// One queued task of a message loop.
class PendingTask {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  PendingTask(std::function<void()>&& task,
              TimePoint delayed_run_time,
              bool nestable,
              int32_t sequence_num = 0);

  PendingTask(const PendingTask& other) = default;
  PendingTask& operator=(const PendingTask& other) = default;
  PendingTask(PendingTask&& other) noexcept = default;
  PendingTask& operator=(PendingTask&& other) noexcept = default;

  // For the delayed queue, a max-heap: the task that runs first (the earliest run time, then the
  // lowest sequence number) compares greatest.
  bool operator<(const PendingTask& other) const;

  // Whether the task waits for a run time; immediate tasks carry the epoch.
  bool isDelayed() const { return delayed_run_time != TimePoint(); }

  std::function<void()> task;
  // Assigned when the task enters the delayed queue, so that equal run times keep posting order.
  int32_t sequence_num;
  TimePoint delayed_run_time;
  bool nestable;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_PENDING_TASK_H
