/*
 * Keeps the running peers in peers_ and relays their reports to the outer delegate, dropping
 * finished peers from the list before a hand-over is passed on.
 */
#include "base/peer/peer_manager.h"

#include <utility>

#include "base/logging.h"
#include "base/task_runner.h"

namespace base {

PeerManager::PeerManager(std::shared_ptr<TaskRunner> task_runner, Delegate* delegate)
    : task_runner_(std::move(task_runner)), delegate_(delegate) {
  LOG(LS_INFO) << "Ctor";
}

PeerManager::~PeerManager() {
  LOG(LS_INFO) << "Dtor";
  while (!peers_.empty())
    peers_.pop_back();
  task_runner_.reset();
}

void PeerManager::addConnectionConfig(const proto::ConnectionConfig& config) {
  peers_.push_back(std::make_unique<Peer>());
  peers_.back()->start(config, this);
}

void PeerManager::cleanup() {
  // The index stays put after an erase, because the next peer has moved into that slot.
  for (size_t i = 0; i < peers_.size();) {
    if (!peers_[i]->isFinished()) {
      ++i;
      continue;
    }
    // The finishing peer may be on the call stack: it dies on a later task.
    task_runner_->deleteSoon(peers_[i].release());
    peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void PeerManager::onSessionStatusUpdate(const proto::SessionStatusUpdate& update) {
  delegate_->onSessionStatusUpdate(update);
}

void PeerManager::onPairingComplete(std::shared_ptr<NetworkChannel> channel) {
  // The calling peer has already set finished_, so this takes it off the list too.
  cleanup();
  delegate_->onPairingComplete(std::move(channel));
}

}  // namespace base
