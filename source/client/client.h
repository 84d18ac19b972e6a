#ifndef CLIENT_CLIENT_H
#define CLIENT_CLIENT_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "base/base_export.h"
#include "base/net/network_channel.h"
#include "base/peer/peer_manager.h"
#include "proto/client_ipc.h"
#include "proto/session.h"

namespace google::protobuf {
class MessageLite;
}  // namespace google::protobuf

namespace base {
class IpcChannelProxy;
class TaskRunner;
}  // namespace base

namespace client {

// One host connection of a session: opens and registers the channel through a peer manager,
// reports its statuses to the application, takes the channel over on pairing and lets the
// subclass write to the host and to the application. Lives on the main loop's thread; only
// sendIpcMessage() crosses threads (through the proxy).
class BASE_EXPORT Client : public base::NetworkChannel::Listener,
                           public base::PeerManager::Delegate {
 public:
  enum State : int32_t { kNew = 0, kStarted = 1, kStopped = 2 };

  using TimePoint = std::chrono::steady_clock::time_point;

  Client(std::shared_ptr<base::TaskRunner> task_runner,
         std::shared_ptr<base::IpcChannelProxy> ipc_proxy,
         proto::client::ClientAgentIpcMessage* outgoing_message);
  virtual ~Client();

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // base::NetworkChannel::Listener.
  void onStateChanged(const base::NetworkChannel::State& state) override;
  void onMessageReceived(const std::vector<uint8_t>& message) override = 0;
  void onMessageWritten(size_t pending) override = 0;

  // A command of the application for this session.
  virtual void processIpcMsg(const google::protobuf::MessageLite& message) = 0;
  virtual proto::client::SessionStatisticsResponse sessionStatistics() = 0;

  // base::PeerManager::Delegate.
  void onSessionStatusUpdate(const proto::SessionStatusUpdate& update) override;
  void onPairingComplete(std::shared_ptr<base::NetworkChannel> channel) override;

  // Once the host connection is paired.
  virtual void onSessionStarted() = 0;

  void start(const proto::ConnectionConfig& config);
  void stop();

  void setSessionType(proto::SessionType session_type) { session_type_ = session_type; }
  proto::SessionType sessionType() const { return static_cast<proto::SessionType>(session_type_); }
  State state() const { return static_cast<State>(state_); }

  void sendMessage(const google::protobuf::MessageLite& message) const;
  void sendIpcMessage(const google::protobuf::MessageLite& message) const;
  void resumeChannel();

  // Whole seconds from the start to the end, or to now while the session runs; 0 before a start.
  int64_t duration() const;
  int32_t speedRx() const;
  int32_t speedTx() const;

  // The channel's live totals while the session runs; the totals taken at the stop afterwards.
  uint64_t sentBytes() const;
  uint64_t receivedBytes() const;

 protected:
  const std::shared_ptr<base::TaskRunner>& taskRunner() const { return task_runner_; }
  const std::shared_ptr<base::IpcChannelProxy>& ipcProxy() const { return ipc_proxy_; }
  proto::client::ClientAgentIpcMessage* outgoingMessage() const { return outgoing_message_; }
  const std::shared_ptr<base::NetworkChannel>& networkChannel() const { return channel_; }

 private:
  int32_t session_type_ = 0;
  int32_t state_ = kNew;
  TimePoint start_time_{};
  TimePoint end_time_{};
  uint64_t sent_bytes_ = 0;
  uint64_t received_bytes_ = 0;
  std::shared_ptr<base::TaskRunner> task_runner_;
  std::shared_ptr<base::IpcChannelProxy> ipc_proxy_;
  proto::client::ClientAgentIpcMessage* outgoing_message_ = nullptr;
  std::unique_ptr<base::PeerManager> peer_manager_;
  std::shared_ptr<base::NetworkChannel> channel_;
  // Whether the drop of host messages on a disconnected channel was logged.
  mutable bool drop_logged_ = false;
};

}  // namespace client

#endif  // CLIENT_CLIENT_H
