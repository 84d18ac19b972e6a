/*
 * Expands the items chosen for removal into a queue in which the contents of a folder come before
 * the folder. start() works through the pending items and pauses at each folder to request its
 * listing; onTaskDone() adds the entries and resumes. When nothing is pending the callback reports
 * success and the owner collects the result with takeQueue().
 */
#include "client/file_remove_queue_builder.h"

#include <sys/stat.h>

#include <utility>

#include "client/file_list_checks.h"
#include "common/file_task_consumer_proxy.h"
#include "common/file_task_factory.h"
#include "common/file_task_producer_proxy.h"

namespace client {

namespace {

std::string fullPath(const FileRemover::Task& task) {
  return task.path + "/" + task.name;
}

// A listing's folder flag follows links, so an entry flagged as a folder may be a link to one.
bool isRealFolder(const std::string& path) {
  // lstat() does not follow a link, so a link to a folder yields false here.
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0)
    return true;  // Left to the listing, which reports why.
  return S_ISDIR(info.st_mode);
}

}  // namespace

FileRemoveQueueBuilder::FileRemoveQueueBuilder(
    std::shared_ptr<common::FileTaskConsumerProxy> consumer,
    common::FileTask::Target target)
    : consumer_(std::move(consumer)),
      producer_(std::make_shared<common::FileTaskProducerProxy>(this)),
      factory_(std::make_unique<common::FileTaskFactory>(producer_, target)),
      target_(target) {}

FileRemoveQueueBuilder::~FileRemoveQueueBuilder() {
  // The factory shares the producer, which was given a plain pointer to this builder, so the tie
  // is cut before the builder goes.
  producer_->dettach();
}

void FileRemoveQueueBuilder::start(const std::deque<FileRemover::Task>& items,
                                   const FinishCallback& callback) {
  pending_tasks_ = items;
  callback_ = callback;
  doPendingTasks();
}

std::deque<FileRemover::Task> FileRemoveQueueBuilder::takeQueue() {
  return std::move(tasks_);
}

void FileRemoveQueueBuilder::doPendingTasks() {
  while (!pending_tasks_.empty()) {
    FileRemover::Task task = std::move(pending_tasks_.front());
    pending_tasks_.pop_front();
    // Only local paths can be examined this way. A link is queued as a plain entry, so the
    // contents of the folder it points to are never listed for removal.
    if (task.is_directory && target_ == common::FileTask::LOCAL && !isRealFolder(fullPath(task)))
      task.is_directory = false;

    // Front insertion puts children ahead of their parent. With folder a holding b, and a file d
    // beside a, the queue grows as a, then d a, then b d a.
    tasks_.push_front(task);
    if (task.is_directory) {
      consumer_->doTask(factory_->fileList(fullPath(task)));
      // One listing is outstanding at a time, which keeps this folder at the front until its reply
      // arrives.
      return;
    }
  }
  finish(proto::FILE_ERROR_SUCCESS, std::nullopt);
}

void FileRemoveQueueBuilder::onTaskDone(std::shared_ptr<common::FileTask> task) {
  const proto::FileRequest& request = task->request();
  if (!request.has_file_list_request()) {
    onAborted(proto::FILE_ERROR_UNKNOWN, std::string());
    return;
  }

  const std::string& path = request.file_list_request().path();
  const proto::FileReply& reply = task->reply();
  if (reply.error() != proto::FILE_ERROR_SUCCESS) {
    onAborted(reply.error(), path);
    return;
  }

  // The folder just listed is the one last put at the front.
  const int depth = tasks_.empty() ? 1 : tasks_.front().depth + 1;
  for (const proto::FileList::Item& item : reply.file_list().item()) {
    switch (checkListedItem(item, path, target_, depth)) {
      case ListedName::kSkip:
        continue;
      case ListedName::kInvalid:
        // One bad name abandons the whole queue instead of leaving that entry out.
        onAborted(proto::FILE_ERROR_INVALID_PATH_NAME, path);
        return;
      case ListedName::kTake:
        break;
    }
    pending_tasks_.push_back({item.name(), path, item.is_directory(), depth});
  }
  doPendingTasks();
}

void FileRemoveQueueBuilder::onAborted(proto::FileError error, const std::string& path) {
  // Both are emptied, so takeQueue() yields nothing after a failure.
  pending_tasks_.clear();
  tasks_.clear();
  finish(error, path);
}

void FileRemoveQueueBuilder::finish(proto::FileError error,
                                    const std::optional<std::string>& path) {
  // The owner may destroy this builder inside the callback: nothing of it is used afterwards.
  FinishCallback callback = std::move(callback_);
  if (callback)
    callback(error, path);
}

}  // namespace client
