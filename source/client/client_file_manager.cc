/*
 * Turns the application's file commands into tasks and reports their outcome back as events. A
 * command enters through processIpcMsg, the factory for the named side builds a task, and doTask
 * gives it to the local worker or queues it for the host; the results of simple requests come back
 * through onTaskDone. Removing and transferring are long jobs, held by one remover and one
 * transfer object that report through the onFileRemove and onTransfer/onFileTransfer callbacks.
 * Host requests go out one at a time, and replies are matched to them by order alone. All events
 * share one outgoing message, so each must be filled and sent before the next is begun.
 */
#include "client/client_file_manager.h"

#include <utility>

#include "base/logging.h"
#include "common/file_task_consumer_proxy.h"
#include "common/file_task_factory.h"
#include "common/file_task_producer_proxy.h"
#include "common/file_worker.h"

namespace client {

namespace {

// Two-way choice: whatever is not LOCAL is reported as REMOTE, the same rule that factoryFor
// applies in the other direction.
proto::client::FileTaskTarget ipcTarget(common::FileTask::Target target) {
  return target == common::FileTask::LOCAL ? proto::client::FILE_TASK_TARGET_LOCAL
                                           : proto::client::FILE_TASK_TARGET_REMOTE;
}

}  // namespace

// task_runner is copied into Client, not moved, because worker_ is built from it afterwards. The
// task factories are not made here but in onSessionStarted, and until then canServe refuses every
// command that would need them.
ClientFileManager::ClientFileManager(std::shared_ptr<base::TaskRunner> task_runner,
                                     std::shared_ptr<base::IpcChannelProxy> ipc_proxy,
                                     proto::client::ClientAgentIpcMessage* outgoing_message)
    : Client(task_runner, std::move(ipc_proxy), outgoing_message),
      consumer_proxy_(std::make_shared<common::FileTaskConsumerProxy>(this)),
      producer_proxy_(std::make_shared<common::FileTaskProducerProxy>(this)),
      worker_(std::make_unique<common::FileWorker>(task_runner)) {
  setSessionType(proto::SESSION_TYPE_FILE_TRANSFER);
  LOG(LS_INFO) << "Ctor";
}

ClientFileManager::~ClientFileManager() {
  LOG(LS_INFO) << "Dtor";
  // The proxies are shared with the factories, the remover and the transfer, so they can outlive
  // this object, while they were built with a raw pointer to it. They are detached before anything
  // is torn down, so that nothing released below calls back into a half-destroyed manager.
  consumer_proxy_->dettach();
  producer_proxy_->dettach();
  remover_.reset();
  file_transfer_.reset();
  // Goes after the transfer, which was given this worker's task runner.
  worker_.reset();
  remote_task_queue_.clear();
  local_factory_.reset();
  remote_factory_.reset();
}

void ClientFileManager::onSessionStarted() {
  LOG(LS_INFO) << "File transfer session started";
  // Both factories share the one producer proxy and differ only in the side stamped on their
  // tasks.
  local_factory_ =
      std::make_unique<common::FileTaskFactory>(producer_proxy_, common::FileTask::LOCAL);
  remote_factory_ =
      std::make_unique<common::FileTaskFactory>(producer_proxy_, common::FileTask::REMOTE);
  // Last on purpose: both factories exist before host messages are let through.
  resumeChannel();
}

// The cast is unchecked, so the caller must pass an AppToFileManager. The target matters to the
// six requests; the two control commands ignore it and act on whichever job is running.
void ClientFileManager::processIpcMsg(const google::protobuf::MessageLite& message) {
  const auto& command = static_cast<const proto::client::AppToFileManager&>(message);
  const proto::client::FileTaskTarget target = command.target();

  switch (command.payload_case()) {
    case proto::client::AppToFileManager::kDriveListRequest:
      driveList(target);
      return;
    case proto::client::AppToFileManager::kFileListRequest:
      fileList(target, command.file_list_request());
      return;
    case proto::client::AppToFileManager::kCreateDirectoryRequest:
      createDirectory(target, command.create_directory_request());
      return;
    case proto::client::AppToFileManager::kRenameRequest:
      rename(target, command.rename_request());
      return;
    case proto::client::AppToFileManager::kRemoveRequest:
      remove(target, command.remove_request());
      return;
    case proto::client::AppToFileManager::kTransferRequest:
      transfer(target, command.transfer_request());
      return;
    case proto::client::AppToFileManager::kTransferControl:
      onTransferTaskControl(command.transfer_control());
      return;
    case proto::client::AppToFileManager::kRemoveControl:
      onRemoveTaskControl(command.remove_control());
      return;
    // A payload kind that this build does not know also parses as not set, so it ends in the
    // warning below instead of being silently lost.
    case proto::client::AppToFileManager::PAYLOAD_NOT_SET:
      break;
  }
  LOG(LS_WARNING) << "Unhandled IPC message from the App";
}

// Handles one host reply. It carries nothing used here to name its request, so it is taken to
// answer the head of remote_task_queue_; this holds because doTask keeps a single request in
// flight.
void ClientFileManager::onMessageReceived(const std::vector<uint8_t>& message) {
  auto reply = std::make_unique<proto::FileReply>();
  if (!reply->ParseFromArray(message.data(), static_cast<int>(message.size()))) {
    LOG(LS_ERROR) << "Invalid message from host";
    return;
  }

  // The whole session has no user on the host's side; the request at the head stays there.
  if (reply->error() == proto::FILE_ERROR_NO_LOGGED_ON_USER) {
    sendSessionError(proto::FILE_ERROR_NO_LOGGED_ON_USER);
    return;
  }

  // A reply that nobody asked for has no task to receive it, so it is reported as an error of the
  // session.
  if (remote_task_queue_.empty()) {
    sendSessionError(proto::FILE_ERROR_UNKNOWN);
    return;
  }

  // The producer reacts inside setReply and may queue further tasks behind this one.
  std::shared_ptr<common::FileTask> task = remote_task_queue_.front();
  // The task must still be at the head during this call. With the queue at [A], a follow-up B
  // queued from inside makes it [A, B]; doTask sees it is not idle and sends nothing, then the pop
  // leaves [B] and B is sent below, once. Popping first would let doTask send B and the code below
  // send it again.
  task->setReply(std::move(reply));
  remote_task_queue_.pop_front();

  if (!remote_task_queue_.empty())
    sendMessage(remote_task_queue_.front()->request());
}

// Nothing to do: the next request is released by a reply, not by the completion of a write.
void ClientFileManager::onMessageWritten(size_t /* pending */) {}

proto::client::SessionStatisticsResponse ClientFileManager::sessionStatistics() {
  proto::client::SessionStatisticsResponse statistics;
  statistics.set_rx_bytes(receivedBytes());
  statistics.set_tx_bytes(sentBytes());
  return statistics;
}

// Local tasks go straight to the worker and never wait for the host. Remote ones are serialized:
// if A, B and C arrive together, A is sent at once, B when A's reply has been handled, and C after
// B's.
void ClientFileManager::doTask(std::shared_ptr<common::FileTask> task) {
  if (task->target() == common::FileTask::LOCAL) {
    worker_->doTask(std::move(task));
    return;
  }
  // Read before the push, since afterwards the queue is never empty. A non-empty queue means a
  // request is already out and onMessageReceived will send this one in its turn.
  const bool idle = remote_task_queue_.empty();
  remote_task_queue_.push_back(std::move(task));
  if (idle)
    sendMessage(remote_task_queue_.front()->request());
}

// Reports the result of the four single-step requests, whether they succeeded or failed. The
// references point into the task, which the parameter keeps alive until the event is sent.
void ClientFileManager::onTaskDone(std::shared_ptr<common::FileTask> task) {
  const proto::FileRequest& request = task->request();
  const proto::FileReply& reply = task->reply();

  proto::client::FileTaskType type;
  switch (request.payload_case()) {
    case proto::FileRequest::kDriveListRequest:
      type = proto::client::FILE_TASK_TYPE_DRIVE_LIST;
      break;
    case proto::FileRequest::kFileListRequest:
      type = proto::client::FILE_TASK_TYPE_FILE_LIST;
      break;
    case proto::FileRequest::kCreateDirectoryRequest:
      type = proto::client::FILE_TASK_TYPE_CREATE_DIR;
      break;
    case proto::FileRequest::kRenameRequest:
      type = proto::client::FILE_TASK_TYPE_RENAME;
      break;
    // Other request kinds produce no event here. Leaving before newEvent also keeps the shared
    // outgoing message untouched.
    default:
      return;
  }

  proto::client::FileManagerMessage* event = newEvent();
  if (!event)
    return;
  event->set_type(type);
  event->set_target(ipcTarget(task->target()));
  event->set_error(reply.error());
  // Lists travel as serialized bytes in the data field, so the receiver must look at the type to
  // know how to parse them. If the reply holds no list, the accessor yields a default message and
  // the data is empty.
  if (type == proto::client::FILE_TASK_TYPE_DRIVE_LIST)
    event->set_data(reply.drive_list().SerializeAsString());
  if (type == proto::client::FILE_TASK_TYPE_FILE_LIST)
    event->set_data(reply.file_list().SerializeAsString());
  sendEvent();
}

// Any target value other than LOCAL selects the remote side. The pointer stays owned by this class
// and is null before onSessionStarted, so callers check canServe first.
common::FileTaskFactory* ClientFileManager::factoryFor(proto::client::FileTaskTarget target) const {
  return target == proto::client::FILE_TASK_TARGET_LOCAL ? local_factory_.get()
                                                         : remote_factory_.get();
}

// Guard for each command that needs a factory. A refusal is also sent to the application, which
// would otherwise wait for a result that never comes; the command text serves only the log.
bool ClientFileManager::canServe(const char* command) {
  if (local_factory_ && remote_factory_)
    return true;
  LOG(LS_WARNING) << "File manager command before the session started: " << command;
  sendSessionError(proto::FILE_ERROR_UNKNOWN);
  return false;
}

void ClientFileManager::driveList(proto::client::FileTaskTarget target) {
  if (!canServe("drive list"))
    return;
  consumer_proxy_->doTask(factoryFor(target)->driveList());
}

void ClientFileManager::fileList(proto::client::FileTaskTarget target,
                                 const proto::FileListRequest& request) {
  if (!canServe("file list"))
    return;
  consumer_proxy_->doTask(factoryFor(target)->fileList(request.path()));
}

void ClientFileManager::createDirectory(proto::client::FileTaskTarget target,
                                        const proto::CreateDirectoryRequest& request) {
  if (!canServe("create directory"))
    return;
  consumer_proxy_->doTask(factoryFor(target)->createDirectory(request.path()));
}

// Both names are appended to the same path, so a rename stays within one directory. With "/docs/",
// "a.txt" and "b.txt" the task gets "/docs/a.txt" and "/docs/b.txt"; given "/docs" it would get
// "/docsa.txt".
void ClientFileManager::rename(proto::client::FileTaskTarget target,
                               const proto::client::RenameTaskRequest& request) {
  if (!canServe("rename"))
    return;
  // The application's path ends with the separator; nothing is inserted.
  consumer_proxy_->doTask(factoryFor(target)->rename(request.path() + request.old_name(),
                                                     request.path() + request.new_name()));
}

void ClientFileManager::remove(proto::client::FileTaskTarget target,
                               const proto::client::RemoveTaskRequest& request) {
  if (!canServe("remove"))
    return;
  const common::FileTask::Target side = target == proto::client::FILE_TASK_TARGET_LOCAL
                                            ? common::FileTask::LOCAL
                                            : common::FileTask::REMOTE;
  remover_ = std::make_unique<FileRemover>(this, consumer_proxy_, side);
  // The list holds just the one item named by the command. The callback clears remover_ on
  // completion, which makes a late control take the not-active branch of onRemoveTaskControl.
  remover_->start({{request.name(), request.path(), request.is_directory()}},
                  [this] { remover_.reset(); });
}

void ClientFileManager::transfer(proto::client::FileTaskTarget target,
                                 const proto::client::TransferTaskRequest& request) {
  if (!canServe("transfer"))
    return;
  // The command names the side that holds the items.
  const FileTransfer::Type type = target == proto::client::FILE_TASK_TARGET_LOCAL
                                      ? FileTransfer::LOCAL_TO_REMOTE
                                      : FileTransfer::REMOTE_TO_LOCAL;
  // The running transfer's partial file, or the temporary of a replace, goes before the new
  // transfer's first request.
  if (file_transfer_)
    file_transfer_->closeFiles();
  // The new transfer is built before the assignment destroys the old one, so for a moment both
  // exist.
  file_transfer_ =
      std::make_unique<FileTransfer>(this, worker_->taskRunner(), consumer_proxy_, type);
  // Started only once it is stored, so that callbacks made from within start already find
  // file_transfer_ pointing to this transfer.
  file_transfer_->start(request.source(), request.target(),
                        {{request.name(), request.is_directory(), request.size()}});
}

// A control can cross with the end of its transfer: onTransferTaskFinished has then cleared
// file_transfer_, and the control is logged and dropped.
void ClientFileManager::onTransferTaskControl(const proto::client::TransferTaskControl& control) {
  if (!file_transfer_) {
    LOG(LS_ERROR) << "Transfer control received but file transfer is not active";
    return;
  }
  switch (control.msg_case()) {
    case proto::client::TransferTaskControl::kErrorAction:
      // The casts copy raw numbers, so the protocol's enums and those of FileTransfer must keep
      // equal values. The type is the one that onFileTransferError sent out, coming back with the
      // chosen action.
      file_transfer_->setAction(
          static_cast<FileTransfer::Error::Type>(control.error_action().type()),
          static_cast<FileTransfer::Error::Action>(control.error_action().action()));
      return;
    case proto::client::TransferTaskControl::kCancel:
      // The object is not destroyed here; that is left to onTransferTaskFinished.
      file_transfer_->stop();
      return;
    case proto::client::TransferTaskControl::MSG_NOT_SET:
      return;
  }
}

void ClientFileManager::onRemoveTaskControl(const proto::client::RemoveTaskControl& control) {
  if (!remover_) {
    LOG(LS_ERROR) << "Remove control received but file remover is not active";
    return;
  }
  switch (control.msg_case()) {
    case proto::client::RemoveTaskControl::kAction:
      // Also a cast by number: the protocol's action values must match FileRemover::Action.
      remover_->setAction(static_cast<FileRemover::Action>(control.action()));
      return;
    case proto::client::RemoveTaskControl::kCancel:
      remover_->stop();
      return;
    case proto::client::RemoveTaskControl::MSG_NOT_SET:
      return;
  }
}

void ClientFileManager::onFileRemoveStarted() {
  proto::client::FileManagerMessage* event = newEvent();
  if (!event)
    return;
  event->set_type(proto::client::FILE_TASK_TYPE_REMOVE);
  event->set_status(proto::client::FILE_TASK_STATUS_STARTED);
  sendEvent();
}

void ClientFileManager::onFileRemoveFinished(common::FileTask::Target target) {
  proto::client::FileManagerMessage* event = newEvent();
  if (!event)
    return;
  event->set_type(proto::client::FILE_TASK_TYPE_REMOVE);
  event->set_status(proto::client::FILE_TASK_STATUS_FINISHED);
  event->set_target(ipcTarget(target));
  sendEvent();
}

// The details go as a serialized RemoveTaskProgress in the data field. The percentage is passed on
// as given, with no clamping.
void ClientFileManager::onFileRemoveProgress(common::FileTask::Target target,
                                             const std::string& name,
                                             const std::string& path,
                                             int percent) {
  proto::client::FileManagerMessage* event = newEvent();
  if (!event)
    return;
  event->set_type(proto::client::FILE_TASK_TYPE_REMOVE);
  event->set_status(proto::client::FILE_TASK_STATUS_IN_PROGRESS);
  event->set_target(ipcTarget(target));
  proto::client::RemoveTaskProgress progress;
  progress.set_name(name);
  progress.set_path(path);
  progress.set_percent(percent);
  event->set_data(progress.SerializeAsString());
  sendEvent();
}

void ClientFileManager::onFileRemoveError(common::FileTask::Target target,
                                          const std::string& path,
                                          proto::FileError error_code,
                                          uint32_t actions) {
  proto::client::FileManagerMessage* event = newEvent();
  if (!event)
    return;
  event->set_type(proto::client::FILE_TASK_TYPE_REMOVE);
  event->set_status(proto::client::FILE_TASK_STATUS_ERROR);
  event->set_target(ipcTarget(target));
  event->set_error(error_code);
  proto::client::RemoveTaskError error;
  error.set_path(path);
  // The field is signed; the cast keeps the bits, so the receiver can read the same actions back.
  error.set_actions(static_cast<int32_t>(actions));
  event->set_data(error.SerializeAsString());
  sendEvent();
}

void ClientFileManager::onTransferTaskStarted(const std::string& name,
                                              const std::string& source,
                                              const std::string& target,
                                              bool is_directory) {
  proto::client::FileManagerMessage* event = newEvent();
  if (!event)
    return;
  event->set_type(proto::client::FILE_TASK_TYPE_TRANSFER);
  event->set_status(proto::client::FILE_TASK_STATUS_STARTED);
  proto::client::TransferTaskStarted started;
  started.set_name(name);
  started.set_source(source);
  started.set_target(target);
  started.set_is_directory(is_directory);
  event->set_data(started.SerializeAsString());
  sendEvent();
}

void ClientFileManager::onTransferTaskFinished() {
  // The transfer's last act: it touches nothing of itself after this call.
  file_transfer_.reset();

  // The transfer is already gone when this event is sent, and it goes even when there is no
  // message to fill.
  proto::client::FileManagerMessage* event = newEvent();
  if (!event)
    return;
  event->set_type(proto::client::FILE_TASK_TYPE_TRANSFER);
  event->set_status(proto::client::FILE_TASK_STATUS_FINISHED);
  sendEvent();
}

void ClientFileManager::onFolderTransfer(const std::string& name,
                                         const std::string& source,
                                         const std::string& target,
                                         uint64_t total_size) {
  proto::client::FileManagerMessage* event = newEvent();
  if (!event)
    return;
  event->set_type(proto::client::FILE_TASK_TYPE_FOLDER_TRANSFER);
  proto::client::FolderTransferTask folder;
  folder.set_name(name);
  folder.set_source(source);
  folder.set_target(target);
  // The protocol field is signed, so a total above 2^63 - 1 would arrive negative.
  folder.set_total_size(static_cast<int64_t>(total_size));
  event->set_data(folder.SerializeAsString());
  sendEvent();
}

// Announces the next file and sets no status. Errors use the same type, so the ERROR status is
// what tells the two apart.
void ClientFileManager::onFileTransfer(const std::string& name,
                                       const std::string& source,
                                       const std::string& target) {
  proto::client::FileManagerMessage* event = newEvent();
  if (!event)
    return;
  event->set_type(proto::client::FILE_TASK_TYPE_FILE_TRANSFER);
  proto::client::FileTransferTask file;
  file.set_name(name);
  file.set_source(source);
  file.set_target(target);
  event->set_data(file.SerializeAsString());
  sendEvent();
}

// Progress is sent under the type of the whole transfer, as its start and finish are, not under
// the single-file type of onFileTransfer.
void ClientFileManager::onFileTransferProgress(uint64_t bytes, int percent) {
  proto::client::FileManagerMessage* event = newEvent();
  if (!event)
    return;
  event->set_type(proto::client::FILE_TASK_TYPE_TRANSFER);
  event->set_status(proto::client::FILE_TASK_STATUS_IN_PROGRESS);
  proto::client::TransferTaskProgress progress;
  progress.set_bytes(static_cast<int64_t>(bytes));
  progress.set_percent(percent);
  event->set_data(progress.SerializeAsString());
  sendEvent();
}

void ClientFileManager::onFileTransferError(const FileTransfer::Error& error) {
  proto::client::FileManagerMessage* event = newEvent();
  if (!event)
    return;
  event->set_type(proto::client::FILE_TASK_TYPE_FILE_TRANSFER);
  event->set_status(proto::client::FILE_TASK_STATUS_ERROR);
  event->set_error(error.code());
  proto::client::TransferTaskError data;
  data.set_name(error.path());
  // Copied by number, so both enums must stay in step; the application returns this type in its
  // error action.
  data.set_type(static_cast<proto::client::TransferTaskError::Type>(error.type()));
  data.set_actions(error.availableActions());
  event->set_data(data.SerializeAsString());
  sendEvent();
}

// Begins an event in the shared outgoing message. Clearing it keeps fields of the previous event,
// such as an old error or data, from leaking into this one. The returned pointer belongs to that
// message and must not be used after the next call. Null means there is no message to fill, and
// callers then drop the event.
proto::client::FileManagerMessage* ClientFileManager::newEvent() {
  proto::client::ClientAgentIpcMessage* outgoing = outgoingMessage();
  if (!outgoing)
    return nullptr;
  outgoing->Clear();
  return outgoing->mutable_file_manager();
}

// Dereferences the message unchecked, so call it only after newEvent has returned non-null.
void ClientFileManager::sendEvent() {
  sendIpcMessage(*outgoingMessage());
}

// Reports a failure that belongs to no particular task, hence the UNKNOWN type and no target: no
// user on the host, a reply without a request, or a command before the session started.
void ClientFileManager::sendSessionError(proto::FileError error) {
  proto::client::FileManagerMessage* event = newEvent();
  if (!event)
    return;
  event->set_type(proto::client::FILE_TASK_TYPE_UNKNOWN);
  event->set_status(proto::client::FILE_TASK_STATUS_ERROR);
  event->set_error(error);
  sendEvent();
}

}  // namespace client
