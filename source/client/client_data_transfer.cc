/*
 * Relays clipboard and drag events between the host and the local pasteboard, and reports file
 * transfers to the application. Host messages arrive in onMessageReceived and go to the clipboard
 * monitor or the dragboard; local events come back through the delegate callbacks, which fill one
 * reused outgoing message. Both helpers exist from onSessionStarted until stop or destruction, so
 * later uses test the pointer first. File-transfer callbacks funnel into sendFileTransfer, which
 * hops to the session's thread when needed.
 */
#include "client/client_data_transfer.h"

#include <string>
#include <utility>

#include "base/logging.h"
#include "base/task_runner.h"
#include "common/clipboard_monitor.h"

namespace client {

using FileTransfer = proto::client::ClipboardFileTransfer;

// The token is a shared pointer to this object's address, not to the object itself: a queued task
// can learn whether the session is still there without prolonging its life.
ClientDataTransfer::ClientDataTransfer(std::shared_ptr<base::TaskRunner> task_runner,
                                       std::shared_ptr<base::IpcChannelProxy> ipc_proxy,
                                       proto::client::ClientAgentIpcMessage* outgoing_message)
    : Client(std::move(task_runner), std::move(ipc_proxy), outgoing_message),
      alive_(std::make_shared<ClientDataTransfer*>(this)) {
  LOG(LS_INFO) << "Ctor";
  setSessionType(proto::SESSION_TYPE_DATA_TRANSFER);
}

ClientDataTransfer::~ClientDataTransfer() {
  LOG(LS_INFO) << "Dtor";
  dragboard_.reset();
  // Joins the clipboard thread, which drains the downloads: their notices copy the token until
  // then.
  clipboard_monitor_.reset();
  // From here on lock() fails in the notices still queued, so they are dropped instead of calling
  // into a destroyed object.
  alive_.reset();
}

void ClientDataTransfer::stop() {
  Client::stop();
  dragboard_.reset();
  // A download running now ends without its end notice, as when the session goes.
  clipboard_monitor_.reset();
}

void ClientDataTransfer::onSessionStarted() {
  resumeChannel();
  clipboard_monitor_ = std::make_unique<common::ClipboardMonitor>();
  // The object passes itself twice, as the receiver of events and as the receiver of file-transfer
  // notices.
  clipboard_monitor_->start(this, taskRunner(), this);
  dragboard_ = common::Dragboard::create(this, taskRunner(), this);
}

proto::client::SessionStatisticsResponse ClientDataTransfer::sessionStatistics() {
  proto::client::SessionStatisticsResponse statistics;
  statistics.set_rx_bytes(receivedBytes());
  statistics.set_tx_bytes(sentBytes());
  return statistics;
}

void ClientDataTransfer::onMessageReceived(const std::vector<uint8_t>& message) {
  // An empty message parses without error; it has no event set and ends in the default case,
  // unlogged.
  if (!incoming_host_message_.ParseFromArray(message.data(), static_cast<int>(message.size()))) {
    LOG(LS_WARNING) << "Failed to parse a message.";
    return;
  }
  switch (incoming_host_message_.event_case()) {
    case proto::data_transfer::HostToClient::kClipboardEvent:
      // Clipboard events need the enabled flag; drag events below need only the dragboard, so
      // switching the clipboard off leaves drag-and-drop working.
      if (clipboard_enabled_ && clipboard_monitor_ && clipboard_monitor_->hasClipboard())
        clipboard_monitor_->injectClipboardEvent(incoming_host_message_.clipboard_event());
      break;
    case proto::data_transfer::HostToClient::kDragEvent:
      if (dragboard_)
        dragboard_->injectDragEvent(incoming_host_message_.drag_event());
      break;
    case proto::data_transfer::HostToClient::kTextOnlyClipboardEvent:
      if (clipboard_enabled_ && clipboard_monitor_ && clipboard_monitor_->hasClipboard()) {
        clipboard_monitor_->injectClipboardEvent(
            incoming_host_message_.text_only_clipboard_event());
      }
      break;
    default:
      break;
  }
}

void ClientDataTransfer::onClipboardEvent(const proto::ClipboardEvent& event) {
  if (!clipboard_enabled_)
    return;
  // The message is reused by all senders here, so a field left from the last one could travel
  // again without this.
  outgoing_host_message_.Clear();
  *outgoing_host_message_.mutable_clipboard_event() = event;
  sendMessage(outgoing_host_message_);
}

void ClientDataTransfer::onClipboardEvent(const proto::TextOnlyClipboardEvent& event) {
  if (!clipboard_enabled_)
    return;
  outgoing_host_message_.Clear();
  *outgoing_host_message_.mutable_text_only_clipboard_event() = event;
  sendMessage(outgoing_host_message_);
}

void ClientDataTransfer::onDragEvent(const proto::DragEvent& event) {
  outgoing_host_message_.Clear();
  *outgoing_host_message_.mutable_drag_event() = event;
  sendMessage(outgoing_host_message_);
}

// Before the monitor exists only the flag changes, so this may be called ahead of start(). Each
// call with false empties the clipboard, even when it was off already.
void ClientDataTransfer::enableClipboard(bool enable) {
  clipboard_enabled_ = enable;
  if (!enable && clipboard_monitor_)
    clipboard_monitor_->clearClipboard();
}

void ClientDataTransfer::injectDragAction(const proto::DragAction& action) {
  outgoing_host_message_.Clear();
  *outgoing_host_message_.mutable_drag_event()->mutable_action() = action;
  sendMessage(outgoing_host_message_);
}

void ClientDataTransfer::injectDragboard(const proto::client::Dragboard& dragboard) {
  if (dragboard_)
    dragboard_->injectDragboard(dragboard);
}

void ClientDataTransfer::sendFileTransfer(FileTransfer::Op op,
                                          std::string_view name,
                                          uint64_t size,
                                          bool with_name,
                                          bool with_size) {
  if (!taskRunner()->belongsToCurrentThread()) {
    // The name is copied because the view's buffer may be gone when the task runs. The token is
    // held weakly: a strong copy would keep lock() succeeding after the destructor had run.
    taskRunner()->postTask([alive = std::weak_ptr<ClientDataTransfer*>(alive_), op,
                            name = std::string(name), size, with_name, with_size] {
      if (std::shared_ptr<ClientDataTransfer*> session = alive.lock())
        (*session)->sendFileTransfer(op, name, size, with_name, with_size);
    });
    return;
  }
  proto::client::ClientAgentIpcMessage* message = outgoingMessage();
  if (!message)
    return;
  // The desktop session hands over its own IPC message, so this may still hold that session's last
  // content.
  message->Clear();
  FileTransfer* transfer = message->mutable_data_transfer()->mutable_file_transfer();
  transfer->set_op(op);
  // Unset fields read back as an empty name and size 0. An end notice carries the op alone.
  if (with_name)
    transfer->set_filename(std::string(name));
  if (with_size)
    transfer->set_size(size);
  sendIpcMessage(*message);
}

void ClientDataTransfer::onClipboardFileDownloadStart(std::string_view name, uint64_t size) {
  sendFileTransfer(FileTransfer::OP_CLIPBOARD_DOWNLOAD_START, name, size, true, true);
}

void ClientDataTransfer::onClipboardFileDownloadEnd() {
  sendFileTransfer(FileTransfer::OP_CLIPBOARD_DOWNLOAD_END, {}, 0, false, false);
}

void ClientDataTransfer::onClipboardFileUploadStart(std::string_view name, uint64_t size) {
  sendFileTransfer(FileTransfer::OP_CLIPBOARD_UPLOAD_START, name, size, true, true);
}

void ClientDataTransfer::onClipboardFileUploadEnd() {
  sendFileTransfer(FileTransfer::OP_CLIPBOARD_UPLOAD_END, {}, 0, false, false);
}

// The size field holds the running total here, not the file's size.
void ClientDataTransfer::onClipboardTransferProgress(uint64_t bytes) {
  sendFileTransfer(FileTransfer::OP_CLIPBOARD_PROGRESS, {}, bytes, false, true);
}

void ClientDataTransfer::onDndFileUploadStart(std::string_view name, uint64_t size) {
  sendFileTransfer(FileTransfer::OP_DND_UPLOAD_START, name, size, true, true);
}

void ClientDataTransfer::onDndFileUploadEnd() {
  sendFileTransfer(FileTransfer::OP_DND_UPLOAD_END, {}, 0, false, false);
}

void ClientDataTransfer::onDndTransferProgress(uint64_t bytes) {
  sendFileTransfer(FileTransfer::OP_DND_PROGRESS, {}, bytes, false, true);
}

}  // namespace client
