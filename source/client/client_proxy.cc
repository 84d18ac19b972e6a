/*
 * Moves start and stop calls onto the thread of the client's task runner. ClientProxy holds a
 * shared Impl, and each posted task holds another reference, so the Impl outlives a proxy
 * destroyed while tasks are still queued.
 */
#include "client/client_proxy.h"

#include <utility>

#include "base/task_runner.h"
#include "client/client.h"

namespace client {

class ClientProxy::Impl : public std::enable_shared_from_this<Impl> {
 public:
  Impl(std::shared_ptr<base::TaskRunner> task_runner, std::unique_ptr<Client> client)
      : task_runner_(std::move(task_runner)), client_(std::move(client)) {}

  void start(const proto::ConnectionConfig& config) {
    if (!task_runner_->belongsToCurrentThread()) {
      // The config is captured by value because the caller's object may be gone when the task
      // runs.
      task_runner_->postTask([self = shared_from_this(), config] { self->start(config); });
      return;
    }
    if (client_)
      client_->start(config);
  }

  void stop() {
    if (!task_runner_->belongsToCurrentThread()) {
      task_runner_->postTask([self = shared_from_this()] { self->stop(); });
      return;
    }
    // The first stop releases the client, so the destructor's stop after an explicit one does
    // nothing, as does a late start.
    if (!client_)
      return;
    client_->stop();
    client_.reset();
  }

 private:
  const std::shared_ptr<base::TaskRunner> task_runner_;
  std::unique_ptr<Client> client_;
};

ClientProxy::ClientProxy(std::shared_ptr<base::TaskRunner> task_runner,
                         std::unique_ptr<Client> client)
    : impl_(std::make_shared<Impl>(std::move(task_runner), std::move(client))) {}

ClientProxy::~ClientProxy() {
  impl_->stop();
}

void ClientProxy::start(const proto::ConnectionConfig& config) {
  config_ = config;
  impl_->start(config_);
}

void ClientProxy::stop() {
  impl_->stop();
}

}  // namespace client
