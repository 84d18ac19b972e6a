#ifndef TESTS_E2E_APP_SIDE_H_
#define TESTS_E2E_APP_SIDE_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "proto/client_ipc.h"
#include "proto/session.h"
#include "tests/e2e/client_process.h"
#include "tests/support/desktop_app_stand_in.h"

namespace e2e {

// The desktop application's side of one client run: the stand-in listens on a fresh channel id,
// starts the real wvn_client with --channel_id=<id> and accepts it; the test then speaks
// AppIpcMessage and ClientAgentIpcMessage with it.
class AppSide {
 public:
  explicit AppSide(ClientProcess::Options options = {});
  ~AppSide();

  test_support::DesktopAppStandIn& app() { return *app_; }
  ClientProcess& client() { return *client_; }
  bool connected() const { return connected_; }

  bool send(const proto::client::AppIpcMessage& message);
  bool sendBytes(const std::string& payload);
  // The next message of the client; none at the deadline, the end of stream or on bad bytes.
  std::optional<proto::client::ClientAgentIpcMessage> read(std::chrono::milliseconds timeout = 10s);
  // Reads until |match| holds and returns that message; the others read on the way go to
  // |skipped| when it is given.
  std::optional<proto::client::ClientAgentIpcMessage> readUntil(
      const std::function<bool(const proto::client::ClientAgentIpcMessage&)>& match,
      std::chrono::milliseconds timeout = 10s,
      std::vector<proto::client::ClientAgentIpcMessage>* skipped = nullptr);

  // Sends the message and waits until the client has logged |line| once more than before.
  bool sendAndWaitForLog(const proto::client::AppIpcMessage& message, const std::string& line);

 private:
  std::unique_ptr<test_support::DesktopAppStandIn> app_;
  std::unique_ptr<ClientProcess> client_;
  bool connected_ = false;
};

// A session control message.
proto::client::AppIpcMessage sessionControl(proto::SessionType type,
                                            proto::client::ClientSessionControl::Request request,
                                            const proto::ConnectionConfig* config = nullptr);
// The desktop session's configuration for a plain WebSocket host on 127.0.0.1:|port| with the
// registration request id |id| (16 bytes).
proto::ConnectionConfig hostConfig(uint16_t port, const std::string& id);
// The 16 bytes as lower-case 8-4-4-4-12 text.
std::string guidText(const std::string& id);

bool isStatus(const proto::client::ClientAgentIpcMessage& message);

}  // namespace e2e

#endif  // TESTS_E2E_APP_SIDE_H_
