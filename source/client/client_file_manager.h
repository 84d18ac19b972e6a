/*
 * Declares the session that turns the application's commands into file tasks and reports their
 * outcome as events. A command enters through processIpcMsg and goes to a FileControl method,
 * which names the side to work on; a finished task comes back through onTaskDone. Removals and
 * transfers run in their own objects, which report progress and errors through the delegate
 * methods. Events share one outgoing envelope, and commands are refused until onSessionStarted has
 * run.
 */
#ifndef CLIENT_CLIENT_FILE_MANAGER_H
#define CLIENT_CLIENT_FILE_MANAGER_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/base_export.h"
#include "client/client.h"
#include "client/file_control.h"
#include "client/file_remover.h"
#include "client/file_transfer.h"
#include "common/file_task.h"
#include "common/file_task_consumer.h"
#include "common/file_task_producer.h"
#include "proto/file_manager_ipc.h"

namespace common {
class FileTaskConsumerProxy;
class FileTaskFactory;
class FileTaskProducerProxy;
class FileWorker;
}  // namespace common

namespace client {

// The file manager session: the application's file manager window browses and changes the
// files of this computer (on the local worker) and of the host (over this session's channel,
// one request in flight at a time), and runs removals and transfers between them.
class BASE_EXPORT ClientFileManager : public Client,
                                      public FileControl,
                                      public FileRemover::Delegate,
                                      public FileTransfer::Delegate,
                                      public common::FileTaskConsumer,
                                      public common::FileTaskProducer {
 public:
  ClientFileManager(std::shared_ptr<base::TaskRunner> task_runner,
                    std::shared_ptr<base::IpcChannelProxy> ipc_proxy,
                    proto::client::ClientAgentIpcMessage* outgoing_message);
  // Not defaulted here: the unique_ptr members point to types that are only forward declared
  // above, and deleting them needs the full types.
  ~ClientFileManager() override;

  // Client.
  void onMessageReceived(const std::vector<uint8_t>& message) override;
  void onMessageWritten(size_t pending) override;
  // |message| is a proto::client::AppToFileManager.
  void processIpcMsg(const google::protobuf::MessageLite& message) override;
  proto::client::SessionStatisticsResponse sessionStatistics() override;
  void onSessionStarted() override;

  // common::FileTaskConsumer.
  void doTask(std::shared_ptr<common::FileTask> task) override;
  // common::FileTaskProducer.
  void onTaskDone(std::shared_ptr<common::FileTask> task) override;

  // FileControl.
  void driveList(proto::client::FileTaskTarget target) override;
  void fileList(proto::client::FileTaskTarget target,
                const proto::FileListRequest& request) override;
  void createDirectory(proto::client::FileTaskTarget target,
                       const proto::CreateDirectoryRequest& request) override;
  // The path and the old name are joined as they stand, so the path must end with a separator:
  // "/D" with "1" names "/D1".
  void rename(proto::client::FileTaskTarget target,
              const proto::client::RenameTaskRequest& request) override;
  void remove(proto::client::FileTaskTarget target,
              const proto::client::RemoveTaskRequest& request) override;
  // |target| is the side that holds the source, so the remote target means a download. A new
  // transfer replaces the one still running.
  void transfer(proto::client::FileTaskTarget target,
                const proto::client::TransferTaskRequest& request) override;

  // FileRemover::Delegate.
  void onFileRemoveStarted() override;
  void onFileRemoveFinished(common::FileTask::Target target) override;
  void onFileRemoveProgress(common::FileTask::Target target,
                            const std::string& name,
                            const std::string& path,
                            int percent) override;
  // |actions| is the set of answers the application may give, as bits.
  void onFileRemoveError(common::FileTask::Target target,
                         const std::string& path,
                         proto::FileError error,
                         uint32_t actions) override;

  // FileTransfer::Delegate.
  void onTransferTaskStarted(const std::string& name,
                             const std::string& source,
                             const std::string& target,
                             bool is_directory) override;
  void onTransferTaskFinished() override;
  void onFolderTransfer(const std::string& name,
                        const std::string& source,
                        const std::string& target,
                        uint64_t total_size) override;
  void onFileTransfer(const std::string& name,
                      const std::string& source,
                      const std::string& target) override;
  void onFileTransferProgress(uint64_t bytes, int percent) override;
  void onFileTransferError(const FileTransfer::Error& error) override;

 private:
  // Without an active transfer this only logs a warning. An action counts only while an error
  // waits for one.
  void onTransferTaskControl(const proto::client::TransferTaskControl& control);
  void onRemoveTaskControl(const proto::client::RemoveTaskControl& control);

  common::FileTaskFactory* factoryFor(proto::client::FileTaskTarget target) const;
  // False, after a WARNING and a session error to the application, before onSessionStarted.
  bool canServe(const char* command);
  // The outgoing envelope's file manager message, cleared for the next event.
  proto::client::FileManagerMessage* newEvent();
  // Call it after newEvent and the filling of its message: the envelope is reused, so the next
  // newEvent wipes what was not sent.
  void sendEvent();
  void sendSessionError(proto::FileError error);

  std::shared_ptr<common::FileTaskConsumerProxy> consumer_proxy_;
  std::shared_ptr<common::FileTaskProducerProxy> producer_proxy_;
  std::unique_ptr<common::FileTaskFactory> local_factory_;
  std::unique_ptr<common::FileTaskFactory> remote_factory_;
  // The head is the request now with the host; its reply lets the next one go. A session error in
  // place of a reply leaves the head there, so later remote tasks wait while local ones still run.
  std::deque<std::shared_ptr<common::FileTask>> remote_task_queue_;
  std::unique_ptr<common::FileWorker> worker_;
  // Declared after the factories and the worker, so the remover and the transfer are destroyed
  // before them.
  std::unique_ptr<FileRemover> remover_;
  std::unique_ptr<FileTransfer> file_transfer_;
};

}  // namespace client

#endif  // CLIENT_CLIENT_FILE_MANAGER_H
