#ifndef CLIENT_CLIENT_DESKTOP_MANAGER_H
#define CLIENT_CLIENT_DESKTOP_MANAGER_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "client/client.h"
#include "proto/desktop_manager_ipc.h"
#include "proto/desktop_stream.h"

namespace client {

// The desktop session (type 1): the connection that shows the remote screen. Host messages flow
// to the application once it has sent its first desktop configuration; the application's input,
// configuration, screen choice and power requests go to the host. Main thread only.
class ClientDesktopManager : public Client {
 public:
  ClientDesktopManager(std::shared_ptr<base::TaskRunner> task_runner,
                       std::shared_ptr<base::IpcChannelProxy> ipc_proxy,
                       proto::client::ClientAgentIpcMessage* outgoing_message);
  ~ClientDesktopManager() override;

  // Client.
  void onMessageReceived(const std::vector<uint8_t>& message) override;
  void onMessageWritten(size_t pending) override;
  void processIpcMsg(const google::protobuf::MessageLite& message) override;
  proto::client::SessionStatisticsResponse sessionStatistics() override;
  void onSessionStarted() override;

  // Announces the file manager session's 16-byte pairing token to the host.
  void sendFileManagerRequest(std::string_view token);

  // The configuration that the host channel was opened with; none before pairing.
  std::optional<proto::ConnectionConfig> connectionConfig() const;

  // Host messages.
  void readCursorPosition(const proto::CursorPosition& position);
  void readClipboardEvent(const proto::TextOnlyClipboardEvent& event);
  void readInputStateEvent(const proto::InputStateEvent& event);
  void readConfigRequest(const proto::DesktopConfigRequest& request);
  void readExtension(const proto::DesktopExtension& extension);

  // Application requests.
  void onMouseEvent(const proto::MouseEvent& event);
  void onKeyEvent(const proto::KeyEvent& event);
  void onInputStateEvent(const proto::InputStateEvent& event);
  void onHotkeyEvent(const proto::HotkeyEvent& event);
  void onDesktopConfig(const proto::DesktopConfig& config);
  void onCurrentScreen(const proto::Screen& screen);
  void onPowerControl(const proto::PowerControl& control);

 private:
  // Clears the outgoing application message and returns its desktop_manager payload.
  proto::client::DesktopManagerMessage* newIpcMessage();
  void sendIpcDesktopMessage();
  // Sends the outgoing host message as an extension |name| carrying |payload|.
  void sendExtension(const char* name, const google::protobuf::MessageLite& payload);

  uint32_t host_capabilities_ = 0;
  proto::DesktopConfig desktop_config_;
  std::unique_ptr<proto::HostToClient> incoming_message_;
  std::unique_ptr<proto::ClientToHost> outgoing_message_;
  int64_t decoded_frames_ = 0;
  bool clipboard_enabled_ = false;
};

}  // namespace client

#endif  // CLIENT_CLIENT_DESKTOP_MANAGER_H
