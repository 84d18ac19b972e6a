#include "base/ipc/ipc_channel_proxy.h"

#include <utility>

#include "base/ipc/ipc_channel.h"
#include "base/task_runner.h"

namespace base {

IpcChannelProxy::IpcChannelProxy(std::shared_ptr<TaskRunner> task_runner, IpcChannel* channel)
    : task_runner_(std::move(task_runner)), channel_(channel) {}

IpcChannelProxy::~IpcChannelProxy() = default;

void IpcChannelProxy::send(std::vector<uint8_t>&& message) {
  bool was_empty;
  {
    std::lock_guard lock(pending_lock_);
    was_empty = pending_queue_.empty();
    pending_queue_.push(std::move(message));
  }
  // A non-empty queue already has its hand-over on the way.
  if (!was_empty)
    return;

  // The task keeps the proxy alive until it has run.
  task_runner_->postTask([self = shared_from_this()] { self->scheduleWrite(); });
}

void IpcChannelProxy::scheduleWrite() {
  // A running write loop takes the pending messages itself once its own queue is drained.
  if (!channel_ || !channel_->write_queue_.empty())
    return;

  {
    std::lock_guard lock(pending_lock_);
    if (pending_queue_.empty())
      return;
    pending_queue_.swap(channel_->write_queue_);
  }
  channel_->scheduleWrite();
}

bool IpcChannelProxy::reloadWriteQueue(MessageQueue* queue) {
  if (!queue->empty())
    return false;

  std::lock_guard lock(pending_lock_);
  pending_queue_.swap(*queue);
  return !queue->empty();
}

void IpcChannelProxy::willDestroyCurrentChannel() {
  channel_ = nullptr;
}

}  // namespace base
