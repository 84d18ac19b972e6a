#ifndef CLIENT_CLIENT_PROXY_H
#define CLIENT_CLIENT_PROXY_H

#include <memory>

#include "base/base_export.h"
#include "proto/session.h"

namespace base {
class TaskRunner;
}  // namespace base

namespace client {

class Client;

// Drives one Client from any thread: every call reaches the client on its runner's thread, and
// the client is destroyed there.
class BASE_EXPORT ClientProxy {
 public:
  ClientProxy(std::shared_ptr<base::TaskRunner> task_runner, std::unique_ptr<Client> client);
  ~ClientProxy();

  ClientProxy(const ClientProxy&) = delete;
  ClientProxy& operator=(const ClientProxy&) = delete;

  void start(const proto::ConnectionConfig& config);
  void stop();

 private:
  class Impl;

  std::shared_ptr<Impl> impl_;
  proto::ConnectionConfig config_;
};

}  // namespace client

#endif  // CLIENT_CLIENT_PROXY_H
