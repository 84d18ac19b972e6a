#ifndef CLIENT_FILE_TRANSFER_H
#define CLIENT_FILE_TRANSFER_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/waitable_timer.h"
#include "common/file_task.h"
#include "common/file_task_producer.h"
#include "proto/file_list.h"

namespace base {
class TaskRunner;
}  // namespace base

namespace common {
class FileTaskConsumerProxy;
class FileTaskFactory;
class FileTaskProducerProxy;
}  // namespace common

namespace client {

class FileTransferQueueBuilder;

// Copies one file or folder tree from one side to the other: folders are created on the target
// before their contents, files are moved packet by packet, one request in flight at a time.
// Stops at each error until the user answers with an action; can be cancelled.
class FileTransfer : public common::FileTaskProducer {
 public:
  enum Type : int32_t {
    REMOTE_TO_LOCAL = 0,
    LOCAL_TO_REMOTE = 1,
  };

  struct Item {
    std::string name;
    bool is_directory = false;
    int64_t size = 0;
  };

  struct Task {
    std::string source_path;
    std::string target_path;
    std::string source_folder;
    std::string target_folder;
    std::string name;
    bool is_directory = false;
    bool overwrite = false;
    uint64_t size = 0;
    int depth = 0;  // Folders between the requested item and the entry.
  };

  class Error {
   public:
    // The values of proto::client::TransferTaskError::Type.
    enum Type : int32_t {
      QUEUE = 0,
      CREATE_DIRECTORY = 1,
      CREATE_FILE = 2,
      OPEN_FILE = 3,
      ALREADY_EXISTS = 4,
      WRITE_FILE = 5,
      READ_FILE = 6,
      OTHER = 7,
    };
    // The values of proto::client::TransferTaskError::Action.
    enum Action : int32_t {
      ACTION_ASK = 0,
      ACTION_ABORT = 1,
      ACTION_SKIP = 2,
      ACTION_SKIP_ALL = 4,
      ACTION_REPLACE = 8,
      ACTION_REPLACE_ALL = 16,
    };

    Error(Type type, proto::FileError code, const std::string& path)
        : type_(type), code_(code), path_(path) {}

    Type type() const { return type_; }
    proto::FileError code() const { return code_; }
    const std::string& path() const { return path_; }
    uint32_t availableActions() const;
    Action defaultAction() const;

   private:
    Type type_;
    proto::FileError code_;
    std::string path_;
  };

  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void onTransferTaskStarted(const std::string& name,
                                       const std::string& source,
                                       const std::string& target,
                                       bool is_directory) = 0;
    // The transfer's last act: its owner destroys it here.
    virtual void onTransferTaskFinished() = 0;
    virtual void onFolderTransfer(const std::string& name,
                                  const std::string& source,
                                  const std::string& target,
                                  uint64_t total_size) = 0;
    virtual void onFileTransfer(const std::string& name,
                                const std::string& source,
                                const std::string& target) = 0;
    virtual void onFileTransferProgress(uint64_t bytes, int percent) = 0;
    virtual void onFileTransferError(const Error& error) = 0;
  };

  FileTransfer(Delegate* delegate,
               std::shared_ptr<base::TaskRunner> task_runner,
               std::shared_ptr<common::FileTaskConsumerProxy> consumer,
               Type type);
  ~FileTransfer() override;

  FileTransfer(const FileTransfer&) = delete;
  FileTransfer& operator=(const FileTransfer&) = delete;

  // |source| and |target| are folders; the session passes exactly one item.
  void start(const std::string& source, const std::string& target, const std::vector<Item>& items);
  void stop();
  // The user's answer to the error that waits for one; any other answer is ignored with a
  // WARNING. ACTION_ABORT is always taken; a replace only for ALREADY_EXISTS.
  void setAction(Error::Type type, Error::Action action);
  // Sends the closing requests of the files this transfer holds open on either side, so that
  // neither keeps a partial file once the transfer is destroyed in the middle of its work.
  void closeFiles();

 protected:
  // common::FileTaskProducer.
  void onTaskDone(std::shared_ptr<common::FileTask> task) override;

 private:
  void onQueueBuilt(FileTransferQueueBuilder* builder,
                    proto::FileError error,
                    const std::optional<std::string>& path);
  void doFrontTask(bool overwrite);
  void doNextTask();
  void targetReply(const common::FileTask& task);
  void sourceReply(const common::FileTask& task);
  void applyAction(Error::Type type, Error::Action action);
  void onError(Error::Type type, proto::FileError code, const std::string& path);
  void onError(Error::Type type, proto::FileError code);
  void onFinished();
  void send(std::shared_ptr<common::FileTask> task);
  // Sends a CANCEL to an open source file and an empty LAST_PACKET to an open target file, so
  // that neither side keeps a file of this transfer open. With |then_next| the next task starts
  // once their replies are back (at once when nothing was open).
  void closeOpenFiles(bool then_next);

  Delegate* delegate_;
  std::shared_ptr<base::TaskRunner> task_runner_;
  std::shared_ptr<common::FileTaskConsumerProxy> consumer_;
  std::shared_ptr<common::FileTaskProducerProxy> producer_;
  std::unique_ptr<common::FileTaskFactory> source_factory_;
  std::unique_ptr<common::FileTaskFactory> target_factory_;
  base::WaitableTimer cancel_timer_;
  std::map<Error::Type, Error::Action> actions_;
  std::unique_ptr<FileTransferQueueBuilder> builder_;
  std::deque<Task> tasks_;
  Type type_;
  uint64_t total_size_ = 0;
  uint64_t task_transfered_size_ = 0;
  int task_percentage_ = 0;
  bool is_stopped_ = false;
  // The type of the error reported to the delegate that waits for the user's action.
  std::optional<Error::Type> awaited_;

  // Whether the source side holds this transfer's download open, the target side its upload;
  // each from its request on, until a reply says otherwise.
  bool source_open_ = false;
  bool target_open_ = false;
  // The requests sent by closeOpenFiles() whose replies belong to no step; when the last of
  // them is back, the next task starts if |next_after_closing_|. A skipped file's late CANCEL
  // answer thus never reaches the next file's upload.
  std::vector<std::shared_ptr<common::FileTask>> closing_;
  bool next_after_closing_ = false;
};

}  // namespace client

#endif  // CLIENT_FILE_TRANSFER_H
