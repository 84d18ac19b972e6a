#ifndef CLIENT_CLIENT_SESSION_MANAGER_H
#define CLIENT_CLIENT_SESSION_MANAGER_H

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/ipc/ipc_channel.h"
#include "proto/agent_control.h"
#include "proto/client_ipc.h"

namespace base {
class TaskRunner;
}  // namespace base

namespace client {

class ClientDesktopManager;
class ClientFileManager;

// The client's link to the desktop application: owns the IPC channel, serves the application's
// commands, creates, starts and stops its sessions, answers stop and statistics requests and ends
// the main loop when the application goes or says it has finished. Main thread only.
class ClientSessionManager final : public base::IpcChannel::Listener {
 public:
  explicit ClientSessionManager(std::shared_ptr<base::TaskRunner> task_runner);
  ~ClientSessionManager();

  ClientSessionManager(const ClientSessionManager&) = delete;
  ClientSessionManager& operator=(const ClientSessionManager&) = delete;

  // Connects the IPC channel of |channel_id| and starts reading it; false when it did not
  // connect, after logging why.
  bool start(std::u16string_view channel_id);

  // base::IpcChannel::Listener.
  void onIpcDisconnected() override;
  void onIpcMessageReceived(const std::vector<uint8_t>& message) override;

  void onSessionControl(const proto::client::ClientSessionControl& control);
  void startSession(const proto::client::ClientSessionControl& control);
  void stopSession(const proto::client::ClientSessionControl& control);
  void onAgentStopRequest(const proto::AgentStopRequest& request);
  void onAgentFinishNotice(const proto::AgentFinishNotice& notice);
  void onSessionStatisticsRequest(const proto::client::SessionStatisticsRequest& request);

 private:
  // Serialises the outgoing message straight into the channel: this runs on its thread.
  void sendToChannel();

  std::shared_ptr<base::TaskRunner> task_runner_;
  std::unique_ptr<base::IpcChannel> ipc_channel_;
  std::unique_ptr<ClientDesktopManager> desktop_session_;
  std::unique_ptr<ClientFileManager> file_manager_session_;
  std::unique_ptr<proto::client::AppIpcMessage> incoming_message_;
  std::unique_ptr<proto::client::ClientAgentIpcMessage> outgoing_message_;
};

}  // namespace client

#endif  // CLIENT_CLIENT_SESSION_MANAGER_H
