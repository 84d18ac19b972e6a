#ifndef BASE_IPC_IPC_CHANNEL_PROXY_H
#define BASE_IPC_IPC_CHANNEL_PROXY_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

namespace base {

class IpcChannel;
class TaskRunner;

// Lets any thread send through an IpcChannel, whose own operations belong to its thread. Made by
// the channel and always owned by shared pointers; it may outlive the channel, after which sends
// are accepted and nothing is written.
class IpcChannelProxy : public std::enable_shared_from_this<IpcChannelProxy> {
 public:
  using MessageQueue = std::queue<std::vector<uint8_t>>;

  // The channel's thread.
  IpcChannelProxy(std::shared_ptr<TaskRunner> task_runner, IpcChannel* channel);
  ~IpcChannelProxy();

  IpcChannelProxy(const IpcChannelProxy&) = delete;
  IpcChannelProxy& operator=(const IpcChannelProxy&) = delete;

  // Any thread. Messages go out in the order of the calls; a burst between two hand-overs to
  // the channel costs one posted task.
  void send(std::vector<uint8_t>&& message);

  // The rest runs on the channel's thread.

  // Hands the pending messages to an idle channel and starts its write loop.
  void scheduleWrite();
  // When |queue| is empty, swaps the pending messages into it and returns whether any came.
  bool reloadWriteQueue(MessageQueue* queue);
  // Called by the channel's destructor.
  void willDestroyCurrentChannel();

 private:
  const std::shared_ptr<TaskRunner> task_runner_;
  // The channel's thread only; null once the channel is gone.
  IpcChannel* channel_;

  std::mutex pending_lock_;
  MessageQueue pending_queue_;  // Guarded by |pending_lock_|.
};

}  // namespace base

#endif  // BASE_IPC_IPC_CHANNEL_PROXY_H
