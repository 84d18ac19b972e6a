#ifndef CLIENT_FILE_TRANSFER_QUEUE_BUILDER_H
#define CLIENT_FILE_TRANSFER_QUEUE_BUILDER_H

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/file_transfer.h"
#include "common/file_task.h"
#include "common/file_task_producer.h"

namespace client {

// Walks the source tree of a transfer with listings and queues every folder before its contents,
// breadth first. Names from a listing become paths on this computer, so each must be one path
// component and every joined local path must stay inside the folder the user chose.
class FileTransferQueueBuilder : public common::FileTaskProducer {
 public:
  using FinishCallback = std::function<void(proto::FileError, const std::optional<std::string>&)>;

  FileTransferQueueBuilder(std::shared_ptr<common::FileTaskConsumerProxy> consumer,
                           common::FileTask::Target target);
  ~FileTransferQueueBuilder() override;

  FileTransferQueueBuilder(const FileTransferQueueBuilder&) = delete;
  FileTransferQueueBuilder& operator=(const FileTransferQueueBuilder&) = delete;

  // |callback| is called once, as the builder's last act (its owner may destroy it there).
  void start(const std::string& source,
             const std::string& target,
             const std::vector<FileTransfer::Item>& items,
             FinishCallback&& callback);
  void addPendingTask(const std::string& source,
                      const std::string& target,
                      const std::string& name,
                      bool is_directory,
                      uint64_t size,
                      int depth = 0);
  void doPendingTasks();
  std::deque<FileTransfer::Task> takeQueue();
  uint64_t totalSize() const { return total_size_; }

 protected:
  // common::FileTaskProducer.
  void onTaskDone(std::shared_ptr<common::FileTask> task) override;

 private:
  void onAborted(proto::FileError error, const std::string& path);
  void finish(proto::FileError error, const std::optional<std::string>& path);
  // False for a local folder already queued (a link back up the tree).
  bool firstVisit(const std::string& path);

  std::shared_ptr<common::FileTaskConsumerProxy> consumer_;
  std::shared_ptr<common::FileTaskProducerProxy> producer_;
  std::unique_ptr<common::FileTaskFactory> factory_;
  FinishCallback callback_;
  std::deque<FileTransfer::Task> pending_tasks_;
  std::deque<FileTransfer::Task> tasks_;
  uint64_t total_size_ = 0;
  common::FileTask::Target target_;

  // The folder the user chose on this computer's side, and a joined path that left it.
  std::string local_root_;
  std::optional<std::string> invalid_path_;
  std::set<std::pair<uint64_t, uint64_t>> visited_folders_;
};

}  // namespace client

#endif  // CLIENT_FILE_TRANSFER_QUEUE_BUILDER_H
