#include "base/message_loop/pending_task.h"

#include <utility>

namespace base {

PendingTask::PendingTask(std::function<void()>&& task,
                         TimePoint delayed_run_time,
                         bool nestable,
                         int32_t sequence_num)
    : task(std::move(task)),
      sequence_num(sequence_num),
      delayed_run_time(delayed_run_time),
      nestable(nestable) {}

bool PendingTask::operator<(const PendingTask& other) const {
  if (delayed_run_time < other.delayed_run_time)
    return false;
  if (delayed_run_time > other.delayed_run_time)
    return true;
  // Plain comparison: the counter would need 2^31 delayed tasks in one loop to wrap.
  return sequence_num > other.sequence_num;
}

}  // namespace base
