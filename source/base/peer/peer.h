#ifndef BASE_PEER_PEER_H
#define BASE_PEER_PEER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/net/network_channel.h"
#include "proto/session.h"

namespace base {

// One connection attempt: creates the network channel for a configuration, connects it, turns
// its states and the host's registration response into status updates for the delegate, and
// hands the channel over once, registered or not.
class Peer : public NetworkChannel::Listener {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void onSessionStatusUpdate(const proto::SessionStatusUpdate& update) = 0;
    // Connected after a successful registration, disconnected otherwise.
    virtual void onPairingComplete(std::shared_ptr<NetworkChannel> channel) = 0;
  };

  Peer();

  // NetworkChannel::Listener.
  void onStateChanged(const NetworkChannel::State& state) override;
  void onMessageReceived(const std::vector<uint8_t>& message) override;
  void onMessageWritten(size_t pending) override;

  // Dropping a peer that still holds its channel ends the attempt: the channel is detached and
  // disconnected, so that nothing half made goes on registering with the host.
  virtual ~Peer();

  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void start(const proto::ConnectionConfig& config, Delegate* delegate);

  bool isFinished() const { return finished_; }

  // The connection id text of |id|: its first 16 bytes as lower-case hexadecimal, 8-4-4-4-12;
  // missing bytes read as zero.
  static std::string connectionIdText(const std::string& id);

 private:
  std::string requestIdText() const;
  // Ends the attempt after a response: reports |update|, disconnects on failure, hands over.
  void finishHandshake(const proto::SessionStatusUpdate& update, bool success);

  Delegate* delegate_ = nullptr;
  std::shared_ptr<NetworkChannel> channel_;
  bool finished_ = false;
};

}  // namespace base

#endif  // BASE_PEER_PEER_H
