#ifndef CLIENT_FILE_REMOVE_QUEUE_BUILDER_H
#define CLIENT_FILE_REMOVE_QUEUE_BUILDER_H

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/file_remover.h"
#include "common/file_task.h"
#include "common/file_task_producer.h"

namespace client {

// Walks the folders of a removal with listings and queues every entry before the folder that
// holds it. On this computer a link is queued as a file: it is removed itself, never listed.
class FileRemoveQueueBuilder : public common::FileTaskProducer {
 public:
  using FinishCallback = std::function<void(proto::FileError, const std::optional<std::string>&)>;

  FileRemoveQueueBuilder(std::shared_ptr<common::FileTaskConsumerProxy> consumer,
                         common::FileTask::Target target);
  ~FileRemoveQueueBuilder() override;

  FileRemoveQueueBuilder(const FileRemoveQueueBuilder&) = delete;
  FileRemoveQueueBuilder& operator=(const FileRemoveQueueBuilder&) = delete;

  // |callback| is called once, as the builder's last act (its owner may destroy it there).
  void start(const std::deque<FileRemover::Task>& items, const FinishCallback& callback);
  std::deque<FileRemover::Task> takeQueue();

 protected:
  // common::FileTaskProducer.
  void onTaskDone(std::shared_ptr<common::FileTask> task) override;

 private:
  void doPendingTasks();
  void onAborted(proto::FileError error, const std::string& path);
  void finish(proto::FileError error, const std::optional<std::string>& path);

  std::shared_ptr<common::FileTaskConsumerProxy> consumer_;
  std::shared_ptr<common::FileTaskProducerProxy> producer_;
  std::unique_ptr<common::FileTaskFactory> factory_;
  FinishCallback callback_;
  std::deque<FileRemover::Task> pending_tasks_;
  std::deque<FileRemover::Task> tasks_;
  common::FileTask::Target target_;
};

}  // namespace client

#endif  // CLIENT_FILE_REMOVE_QUEUE_BUILDER_H
