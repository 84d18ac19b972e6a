/*
 * Hands messages from any thread to the channel as whole queues. send() fills pending_ under the
 * lock and posts scheduleWrite(), which swaps pending_ into the channel's write queue if that is
 * empty; otherwise they wait for reloadWriteQueue(). The lock covers pending_ only: channel_ is
 * used and cleared on the channel's thread.
 */
#include "base/net/network_channel_proxy.h"

#include <utility>

#include "base/task_runner.h"

namespace base {

NetworkChannelProxy::NetworkChannelProxy(std::shared_ptr<TaskRunner> task_runner,
                                         NetworkChannel* channel)
    : task_runner_(std::move(task_runner)), channel_(channel) {}

NetworkChannelProxy::~NetworkChannelProxy() = default;

void NetworkChannelProxy::send(std::vector<uint8_t>&& message) {
  bool was_empty = false;
  {
    std::lock_guard lock(pending_lock_);
    // Read under the same lock as the insertion, so only the send that ends the emptiness posts a
    // task.
    was_empty = pending_.empty();
    pending_.emplace(WriteTask::kMessage, std::move(message));
  }
  // One posted task takes over everything queued until it runs.
  if (!was_empty)
    return;
  // The task's own reference keeps the proxy alive until it has run.
  std::shared_ptr<NetworkChannelProxy> self = shared_from_this();
  task_runner_->postTask([self = std::move(self)] { self->scheduleWrite(); });
}

void NetworkChannelProxy::scheduleWrite() {
  if (channel_ && channel_->hasEnded()) {
    // Freed outside the lock: no writer will take them, and later sends post a task again.
    WriteQueue dropped;
    {
      std::lock_guard lock(pending_lock_);
      pending_.swap(dropped);
    }
    return;
  }
  // Swapping with a busy queue would throw the channel's own messages back into pending_.
  if (!channel_ || !channel_->write_queue_.empty())
    return;
  {
    std::lock_guard lock(pending_lock_);
    if (pending_.empty())
      return;
    pending_.swap(channel_->write_queue_);
  }
  // The lock is released by now: a woken writer may call reloadWriteQueue(), which takes the same
  // non-recursive mutex.
  if (channel_->write_state_ == NetworkChannel::WriteState::kWaiting)
    channel_->doWakeWriter();
}

void NetworkChannelProxy::willDestroyCurrentChannel() {
  channel_ = nullptr;
}

bool NetworkChannelProxy::reloadWriteQueue(WriteQueue* queue) {
  if (!queue->empty())
    return false;
  std::lock_guard lock(pending_lock_);
  if (pending_.empty())
    return false;
  pending_.swap(*queue);
  return true;
}

}  // namespace base
