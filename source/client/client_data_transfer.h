#ifndef CLIENT_CLIENT_DATA_TRANSFER_H
#define CLIENT_CLIENT_DATA_TRANSFER_H

#include <memory>
#include <string_view>
#include <vector>

#include "client/client.h"
#include "common/clipboard.h"
#include "common/clipboard_file_transfer_callback.h"
#include "common/dragboard.h"
#include "proto/data_transfer.h"
#include "proto/drag_action.h"
#include "proto/dragboard.h"

namespace common {
class ClipboardMonitor;
}  // namespace common

namespace client {

// The paired connection that carries the clipboard (text and files) and dragged files with the
// host, and tells the application about the file transfers. Main thread; the file-transfer
// notices raised on other threads are moved there first.
class BASE_EXPORT ClientDataTransfer : public Client,
                                       public common::Clipboard::Delegate,
                                       public common::Dragboard::Delegate,
                                       public common::ClipboardFileTransferCallback {
 public:
  ClientDataTransfer(std::shared_ptr<base::TaskRunner> task_runner,
                     std::shared_ptr<base::IpcChannelProxy> ipc_proxy,
                     proto::client::ClientAgentIpcMessage* outgoing_message);
  ~ClientDataTransfer() override;

  // Client::stop(); the clipboard monitor and the dragboard go with it, so that no clipboard or
  // drag-and-drop data crosses any more. The desktop session, which holds this class, calls
  // this one.
  void stop();

  // Client.
  void onMessageReceived(const std::vector<uint8_t>& message) override;
  void onMessageWritten(size_t) override {}
  void processIpcMsg(const google::protobuf::MessageLite&) override {}
  proto::client::SessionStatisticsResponse sessionStatistics() override;
  void onSessionStarted() override;

  // common::Clipboard::Delegate.
  void onClipboardEvent(const proto::ClipboardEvent& event) override;
  void onClipboardEvent(const proto::TextOnlyClipboardEvent& event) override;

  // common::ClipboardFileTransferCallback.
  void onClipboardFileDownloadStart(std::string_view name, uint64_t size) override;
  void onClipboardFileDownloadEnd() override;
  void onClipboardFileUploadStart(std::string_view name, uint64_t size) override;
  void onClipboardFileUploadEnd() override;
  void onDndFileUploadStart(std::string_view name, uint64_t size) override;
  void onDndFileUploadEnd() override;
  void onClipboardFolderDownload(std::string_view, uint64_t) override {}
  void onClipboardFolderUpload(std::string_view, uint64_t) override {}
  void onDndFolderUpload(std::string_view, uint64_t) override {}
  void onClipboardTransferProgress(uint64_t bytes) override;
  void onDndTransferProgress(uint64_t bytes) override;

  // common::Dragboard::Delegate.
  void onDragEvent(const proto::DragEvent& event) override;

  void enableClipboard(bool enable);
  void injectDragAction(const proto::DragAction& action);
  void injectDragboard(const proto::client::Dragboard& dragboard);

 private:
  // Sends one file-transfer notice from the session's thread; |with_name| and |with_size| say
  // which fields the notice carries.
  void sendFileTransfer(proto::client::ClipboardFileTransfer::Op op,
                        std::string_view name,
                        uint64_t size,
                        bool with_name,
                        bool with_size);

  proto::data_transfer::ClientToHost outgoing_host_message_;
  proto::data_transfer::HostToClient incoming_host_message_;
  std::unique_ptr<common::ClipboardMonitor> clipboard_monitor_;
  std::unique_ptr<common::Dragboard> dragboard_;
  bool clipboard_enabled_ = false;
  // Expires with the session; notices posted from other threads check it.
  std::shared_ptr<ClientDataTransfer*> alive_;
};

}  // namespace client

#endif  // CLIENT_CLIENT_DATA_TRANSFER_H
