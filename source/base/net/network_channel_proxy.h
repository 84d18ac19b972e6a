#ifndef BASE_NET_NETWORK_CHANNEL_PROXY_H
#define BASE_NET_NETWORK_CHANNEL_PROXY_H

#include <memory>
#include <mutex>
#include <vector>

#include "base/net/network_channel.h"

namespace base {

class TaskRunner;

// Queues messages for a network channel from any thread; the channel's thread takes them over by
// exchanging whole queues. Outlives its channel and then drops what it is given. Must be owned
// by a std::shared_ptr before send() is used.
class NetworkChannelProxy : public std::enable_shared_from_this<NetworkChannelProxy> {
 public:
  NetworkChannelProxy(std::shared_ptr<TaskRunner> task_runner, NetworkChannel* channel);
  ~NetworkChannelProxy();

  NetworkChannelProxy(const NetworkChannelProxy&) = delete;
  NetworkChannelProxy& operator=(const NetworkChannelProxy&) = delete;

  // Any thread.
  void send(std::vector<uint8_t>&& message);

  // The channel's thread only.
  void scheduleWrite();
  void willDestroyCurrentChannel();
  // Moves the pending messages into |queue| when it is empty; whether any came.
  bool reloadWriteQueue(WriteQueue* queue);

 private:
  std::shared_ptr<TaskRunner> task_runner_;
  NetworkChannel* channel_;
  WriteQueue pending_;
  std::mutex pending_lock_;
};

}  // namespace base

#endif  // BASE_NET_NETWORK_CHANNEL_PROXY_H
