#ifndef BASE_PEER_PEER_MANAGER_H
#define BASE_PEER_PEER_MANAGER_H

#include <memory>
#include <vector>

#include "base/peer/peer.h"

namespace base {

class TaskRunner;

// The peers of one client session: starts one per configuration, passes their status updates and
// hand-overs on, and deletes finished peers on a later task of the thread's loop, never inside
// their own calls.
class PeerManager : public Peer::Delegate {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void onSessionStatusUpdate(const proto::SessionStatusUpdate& update) = 0;
    virtual void onPairingComplete(std::shared_ptr<NetworkChannel> channel) = 0;
  };

  PeerManager(std::shared_ptr<TaskRunner> task_runner, Delegate* delegate);
  ~PeerManager() override;

  PeerManager(const PeerManager&) = delete;
  PeerManager& operator=(const PeerManager&) = delete;

  void addConnectionConfig(const proto::ConnectionConfig& config);
  // Hands the finished peers to the task runner for deletion.
  void cleanup();

  // Peer::Delegate.
  void onSessionStatusUpdate(const proto::SessionStatusUpdate& update) override;
  void onPairingComplete(std::shared_ptr<NetworkChannel> channel) override;

  size_t peerCount() const { return peers_.size(); }

 private:
  std::shared_ptr<TaskRunner> task_runner_;
  Delegate* delegate_;
  std::vector<std::unique_ptr<Peer>> peers_;
};

}  // namespace base

#endif  // BASE_PEER_PEER_MANAGER_H
