/*
 * Deletes a queue of entries one request at a time. start() has a builder turn the requested items
 * into a flat queue; then doCurrentTask() sends the removal of the front entry, and onTaskDone()
 * moves on, applies a remembered skip or reports an error. While awaiting_action_ is set no
 * request is out, and the work waits for setAction() or stop(). Success, abort and stop all end in
 * finish(), which destroys the object, so no member may be touched after a call that can reach it.
 */
#include "client/file_remover.h"

#include <utility>

#include "base/logging.h"
#include "client/file_remove_queue_builder.h"
#include "common/file_task_consumer_proxy.h"
#include "common/file_task_factory.h"
#include "common/file_task_producer_proxy.h"

namespace client {

namespace {

constexpr uint32_t kAllActions =
    FileRemover::ACTION_ABORT | FileRemover::ACTION_SKIP | FileRemover::ACTION_SKIP_ALL;
constexpr uint32_t kAbortOnly = FileRemover::ACTION_ABORT;

}  // namespace

FileRemover::FileRemover(Delegate* delegate,
                         std::shared_ptr<common::FileTaskConsumerProxy> consumer,
                         common::FileTask::Target target)
    : delegate_(delegate),
      consumer_(std::move(consumer)),
      producer_(std::make_shared<common::FileTaskProducerProxy>(this)),
      factory_(std::make_unique<common::FileTaskFactory>(producer_, target)),
      target_(target) {}

FileRemover::~FileRemover() {
  // A request may still be out when the remover dies, as after stop(), and the proxy was built on
  // a raw this.
  producer_->dettach();
}

void FileRemover::start(const std::deque<Task>& items, const std::function<void()>& completion) {
  completion_ = completion;
  delegate_->onFileRemoveStarted();

  // Stored before its start() runs, so the callback finds it to move out even if the walk ends
  // inside that call.
  builder_ = std::make_unique<FileRemoveQueueBuilder>(consumer_, target_);
  builder_->start(items, [this](proto::FileError error, const std::optional<std::string>& path) {
    // Released once this callback returns; the builder touches nothing after calling it.
    std::unique_ptr<FileRemoveQueueBuilder> builder = std::move(builder_);
    onQueueBuilt(builder.get(), error, path);
  });
}

void FileRemover::onQueueBuilt(FileRemoveQueueBuilder* builder,
                               proto::FileError error,
                               const std::optional<std::string>& path) {
  // Removals begin only from a complete queue, so nothing has been deleted at this point and there
  // is no entry to skip.
  if (error != proto::FILE_ERROR_SUCCESS) {
    onError(path.value_or(std::string()), error, kAbortOnly);
    return;
  }
  tasks_ = builder->takeQueue();
  tasks_count_ = tasks_.size();
  doCurrentTask();
}

void FileRemover::stop() {
  builder_.reset();
  tasks_.clear();
  finish();
}

void FileRemover::setAction(Action action) {
  // A late or repeated answer (a double click) must not skip an entry whose removal runs.
  if (!awaiting_action_) {
    LOG(LS_WARNING) << "Remove action " << action << " ignored: no error awaits an action";
    return;
  }
  switch (action) {
    case ACTION_ABORT:
    case ACTION_SKIP:
    case ACTION_SKIP_ALL:
      // Cleared first: applyAction() may destroy this object, or lead to the next error, which
      // sets the flag again.
      awaiting_action_ = false;
      applyAction(action);
      return;
    case ACTION_ASK:
      // The flag stays set, so a real answer can still follow.
      return;
  }
}

void FileRemover::applyAction(Action action) {
  switch (action) {
    case ACTION_ABORT:
      finish();
      return;
    case ACTION_SKIP_ALL:
      action_ = ACTION_SKIP_ALL;
      doNextTask();
      return;
    case ACTION_SKIP:
      doNextTask();
      return;
    case ACTION_ASK:
      return;
  }
}

void FileRemover::onTaskDone(std::shared_ptr<common::FileTask> task) {
  const proto::FileRequest& request = task->request();
  if (!request.has_remove_request()) {
    onError(std::string(), proto::FILE_ERROR_UNKNOWN, kAbortOnly);
    return;
  }

  const proto::FileError error = task->reply().error();
  const std::string& path = request.remove_request().path();
  switch (error) {
    case proto::FILE_ERROR_SUCCESS:
      doNextTask();
      return;
    case proto::FILE_ERROR_PATH_NOT_FOUND:
    case proto::FILE_ERROR_ACCESS_DENIED:
      if (action_ != ACTION_ASK) {
        applyAction(action_);
        return;
      }
      onError(path, error, kAllActions);
      return;
    default:
      onError(path, error, kAbortOnly);
      return;
  }
}

void FileRemover::onError(const std::string& path, proto::FileError error, uint32_t actions) {
  // Set before the delegate is told, so that an answer given from inside the call is accepted.
  awaiting_action_ = true;
  delegate_->onFileRemoveError(target_, path, error, actions);
}

void FileRemover::doCurrentTask() {
  if (tasks_.empty()) {
    finish();
    return;
  }

  const Task& task = tasks_.front();
  const uint64_t left = tasks_.size();
  // Counts the entries before this one: with 4 queued and 3 left, (4 - 3) * 100 / 4 = 25. The last
  // of 4 shows 75; 100 is not reached. The queue is not empty here, so the divisor is at least 1.
  const int percent = static_cast<int>((tasks_count_ - left) * 100 / tasks_count_);
  delegate_->onFileRemoveProgress(target_, task.name, task.path, percent);
  consumer_->doTask(factory_->remove(task.path + "/" + task.name));
}

void FileRemover::doNextTask() {
  if (!tasks_.empty())
    tasks_.pop_front();
  doCurrentTask();
}

void FileRemover::finish() {
  // Held in a local because completion() destroys the remover and completion_ with it. Emptying
  // the member makes a second finish() return without telling the delegate again.
  std::function<void()> completion = std::move(completion_);
  completion_ = nullptr;
  if (!completion)
    return;
  delegate_->onFileRemoveFinished(target_);
  // Destroys this remover.
  completion();
}

}  // namespace client
