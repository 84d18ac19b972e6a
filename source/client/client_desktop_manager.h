#ifndef CLIENT_CLIENT_DESKTOP_MANAGER_H
#define CLIENT_CLIENT_DESKTOP_MANAGER_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/ipc/shared_memory_factory.h"
#include "client/client.h"
#include "common/clipboard.h"
#include "proto/desktop_extensions.h"
#include "proto/desktop_manager_ipc.h"
#include "proto/desktop_stream.h"
#include "proto/drag_action.h"
#include "proto/dragboard.h"

namespace base {
class AudioDecoder;
class AudioPlayer;
class CursorDecoder;
class Frame;
class VideoDecoder;
class WaitableTimer;
class WebmFileWriter;
}  // namespace base

namespace common {
class ClipboardMonitor;
}  // namespace common

namespace client {

class ClientDataTransfer;

// The desktop session (type 1): the connection that shows the remote screen. Host messages flow
// to the application once it has sent its first desktop configuration; the application's input,
// configuration, screen choice, power, recording and drag-and-drop requests go to the host or to
// the data transfer session. The host's configuration request decides who serves the clipboard:
// a paired data transfer session, or a local clipboard monitor on this channel. Main thread only.
class ClientDesktopManager : public Client,
                             public common::Clipboard::Delegate,
                             public base::SharedMemoryFactory::Delegate {
 public:
  ClientDesktopManager(std::shared_ptr<base::TaskRunner> task_runner,
                       std::shared_ptr<base::IpcChannelProxy> ipc_proxy,
                       proto::client::ClientAgentIpcMessage* outgoing_message);
  ~ClientDesktopManager() override;

  // Client::stop(), and the clipboard stops with the session: the paired data transfer session
  // stops and the clipboard monitors and the dragboard go, so that nothing more crosses either
  // way. The session manager, which holds this class, calls this one.
  void stop();

  // Client. A lost channel ends the clipboard as a stop does.
  void onStateChanged(const base::NetworkChannel::State& state) override;
  void onMessageReceived(const std::vector<uint8_t>& message) override;
  void onMessageWritten(size_t pending) override;
  void processIpcMsg(const google::protobuf::MessageLite& message) override;
  proto::client::SessionStatisticsResponse sessionStatistics() override;
  void onSessionStarted() override;

  // common::Clipboard::Delegate: the local clipboard monitor's events.
  void onClipboardEvent(const proto::ClipboardEvent& event) override;
  void onClipboardEvent(const proto::TextOnlyClipboardEvent& event) override;

  // base::SharedMemoryFactory::Delegate: frame buffers made and released.
  void onSharedMemoryCreate(int id, size_t size) override;
  void onSharedMemoryDestroy(int id) override;

  // Announces the file manager session's 16-byte pairing token to the host.
  void sendFileManagerRequest(std::string_view token);

  // The configuration that the host channel was opened with; none before pairing.
  std::optional<proto::ConnectionConfig> connectionConfig() const;

  // Host messages.
  void readVideoPacket(const proto::VideoPacket& packet);
  void readCursorShape(const proto::CursorShape& shape);
  void readAudioPacket(const proto::AudioPacket& packet);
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
  void onVideoRecording(const proto::VideoRecording& recording);
  void onDragAction(const proto::DragAction& action);
  void onDragboard(const proto::client::Dragboard& dragboard);

 private:
  // Clears the outgoing application message and returns its desktop_manager payload.
  proto::client::DesktopManagerMessage* newIpcMessage();
  void sendIpcDesktopMessage();
  // Sends the outgoing host message as an extension |name| carrying |payload|.
  void sendExtension(const char* name, const google::protobuf::MessageLite& payload);

  // Pairs a new data transfer session with this one through a fresh token.
  void startDataTransfer();
  // Stops the data transfer session and destroys every clipboard monitor and the dragboard; the
  // session objects stay for their statistics.
  void stopClipboard();
  void sendFrameBuffer(proto::client::SharedFrameBuffer::Type type, int id, size_t size);
  // Makes a new shared-memory frame for |format| and announces it; false when the format is
  // refused or no frame could be made, after logging why.
  bool createFrame(const proto::VideoPacketFormat& format);

  uint32_t host_capabilities_ = 0;
  proto::DesktopConfig desktop_config_;
  std::unique_ptr<proto::HostToClient> incoming_message_;
  std::unique_ptr<proto::ClientToHost> outgoing_message_;
  std::unique_ptr<ClientDataTransfer> data_transfer_;
  std::unique_ptr<base::VideoDecoder> video_decoder_;
  std::unique_ptr<base::CursorDecoder> cursor_decoder_;
  std::unique_ptr<base::AudioDecoder> audio_decoder_;
  std::unique_ptr<base::AudioPlayer> audio_player_;
  std::unique_ptr<common::ClipboardMonitor> clipboard_monitor_;
  std::unique_ptr<base::WaitableTimer> recording_timer_;
  std::unique_ptr<base::WebmFileWriter> recording_writer_;
  std::unique_ptr<base::Frame> current_frame_;
  std::unique_ptr<base::SharedMemoryFactory> shared_memory_factory_;
  int32_t video_encoding_ = 0;
  int32_t audio_encoding_ = 0;
  int64_t decoded_frames_ = 0;
  bool clipboard_enabled_ = false;
};

}  // namespace client

#endif  // CLIENT_CLIENT_DESKTOP_MANAGER_H
