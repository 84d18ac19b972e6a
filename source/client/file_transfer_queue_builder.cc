/*
 * Turns the requested items into one ordered queue of copy steps. Entries wait in pending_tasks_
 * and move to tasks_ from the front; moving a folder sends its listing request and suspends the
 * walk until onTaskDone() appends the children and resumes it. With a single listing in flight, a
 * reply can be matched to tasks_.back(). A failed listing or a bad path empties both queues before
 * the callback runs; on success the owner collects the result with takeQueue() and totalSize().
 */
#include "client/file_transfer_queue_builder.h"

#include <sys/stat.h>

#include "base/logging.h"
#include "client/file_list_checks.h"
#include "common/file_task_consumer_proxy.h"
#include "common/file_task_factory.h"
#include "common/file_task_producer_proxy.h"

namespace client {

FileTransferQueueBuilder::FileTransferQueueBuilder(
    std::shared_ptr<common::FileTaskConsumerProxy> consumer,
    common::FileTask::Target target)
    : consumer_(std::move(consumer)),
      producer_(std::make_shared<common::FileTaskProducerProxy>(this)),
      factory_(std::make_unique<common::FileTaskFactory>(producer_, target)),
      target_(target) {}

FileTransferQueueBuilder::~FileTransferQueueBuilder() {
  // The proxy is shared with the factory and points back to this builder, so the link is cut
  // before the builder goes.
  producer_->dettach();
}

void FileTransferQueueBuilder::start(const std::string& source,
                                     const std::string& target,
                                     const std::vector<FileTransfer::Item>& items,
                                     FinishCallback&& callback) {
  // Stored before the walk begins, since a request without folders, or with a bad path, finishes
  // inside start() itself.
  callback_ = std::move(callback);
  // The builder walks the source side; this computer is the source or the target.
  local_root_ = target_ == common::FileTask::LOCAL ? source : target;
  for (const FileTransfer::Item& item : items)
    addPendingTask(source, target, item.name, item.is_directory, static_cast<uint64_t>(item.size));
  doPendingTasks();
}

void FileTransferQueueBuilder::addPendingTask(const std::string& source,
                                              const std::string& target,
                                              const std::string& name,
                                              bool is_directory,
                                              uint64_t size,
                                              int depth) {
  total_size_ += size;  // Wraps, as the host's figures may.

  FileTransfer::Task task;
  task.source_path = source + "/" + name;
  task.target_path = target + "/" + name;
  task.source_folder = source;
  task.target_folder = target;
  task.name = name;
  task.is_directory = is_directory;
  task.size = size;
  task.depth = depth;

  const std::string& local_path =
      target_ == common::FileTask::LOCAL ? task.source_path : task.target_path;
  // Only records the first bad path. Aborting here could destroy the builder while start() or
  // onTaskDone() is still looping over items, so doPendingTasks() reports it.
  if (!local_root_.empty() && !isInsideFolder(local_root_, local_path) && !invalid_path_) {
    LOG(LS_WARNING) << "Path outside the chosen folder: " << local_path;
    invalid_path_ = task.source_path;
  }
  pending_tasks_.push_back(std::move(task));
}

void FileTransferQueueBuilder::doPendingTasks() {
  if (invalid_path_) {
    const std::string path = *invalid_path_;
    onAborted(proto::FILE_ERROR_INVALID_PATH_NAME, path);
    return;
  }

  // Files pass straight through; a folder ends the round with its listing. Taking from the front
  // gives breadth first: F holding a and G, with b in G, becomes F, a, G, b.
  while (!pending_tasks_.empty()) {
    FileTransfer::Task task = std::move(pending_tasks_.front());
    pending_tasks_.pop_front();
    // stat() sees only this computer's folders, so a remote tree is bounded by the depth given to
    // checkListedItem() instead.
    if (task.is_directory && target_ == common::FileTask::LOCAL && !firstVisit(task.source_path)) {
      LOG(LS_WARNING) << "Folder visited already, skipped: " << task.source_path;
      continue;
    }

    const bool is_directory = task.is_directory;
    tasks_.push_back(std::move(task));
    if (is_directory) {
      consumer_->doTask(factory_->fileList(tasks_.back().source_path));
      return;
    }
  }
  finish(proto::FILE_ERROR_SUCCESS, std::nullopt);
}

std::deque<FileTransfer::Task> FileTransferQueueBuilder::takeQueue() {
  return std::move(tasks_);
}

void FileTransferQueueBuilder::onTaskDone(std::shared_ptr<common::FileTask> task) {
  const proto::FileRequest& request = task->request();
  // The check for an empty queue also protects the back() below.
  if (!request.has_file_list_request() || tasks_.empty()) {
    onAborted(proto::FILE_ERROR_UNKNOWN, std::string());
    return;
  }

  const std::string& path = request.file_list_request().path();
  const proto::FileReply& reply = task->reply();
  if (reply.error() != proto::FILE_ERROR_SUCCESS) {
    onAborted(reply.error(), path);
    return;
  }

  // The folder just listed is the last one queued.
  const FileTransfer::Task parent = tasks_.back();
  for (const proto::FileList::Item& item : reply.file_list().item()) {
    // One invalid name fails the whole transfer: the siblings already added are dropped by
    // onAborted(), so no partial queue is left.
    switch (checkListedItem(item, path, target_, parent.depth + 1)) {
      case ListedName::kSkip:
        continue;
      case ListedName::kInvalid:
        onAborted(proto::FILE_ERROR_INVALID_PATH_NAME, path);
        return;
      case ListedName::kTake:
        break;
    }
    addPendingTask(parent.source_path, parent.target_path, item.name(), item.is_directory(),
                   item.size(), parent.depth + 1);
  }
  doPendingTasks();
}

void FileTransferQueueBuilder::onAborted(proto::FileError error, const std::string& path) {
  pending_tasks_.clear();
  tasks_.clear();
  total_size_ = 0;
  finish(error, path);
}

void FileTransferQueueBuilder::finish(proto::FileError error,
                                      const std::optional<std::string>& path) {
  // The owner may destroy this builder inside the callback: nothing of it is used afterwards.
  FinishCallback callback = std::move(callback_);
  if (callback)
    callback(error, path);
}

// Device and inode identify a folder whatever path led to it, and stat() follows links. If F/G/up
// links to F, its pair is already in the set, emplace() inserts nothing and the result is false. A
// second link to any folder already queued is skipped in the same way.
bool FileTransferQueueBuilder::firstVisit(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0)
    return true;  // Left to the listing, which reports why.
  return visited_folders_
      .emplace(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino))
      .second;
}

}  // namespace client
