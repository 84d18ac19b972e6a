/*
 * Copies a queue of files and folders between the two computers, one entry and one packet at a
 * time. A builder first walks the source; then a file goes through download, upload and a loop of
 * packet request and packet until LAST_PACKET is written, while a folder takes one create request.
 * Each reply triggers the next step through sourceReply() or targetReply(), so apart from closing
 * requests one request is out at a time. source_open_ and target_open_ tell which ends need
 * closing when an entry is given up. Failures go through onError(), to a remembered action or to
 * the delegate.
 */
#include "client/file_transfer.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/logging.h"
#include "client/file_transfer_queue_builder.h"
#include "common/file_task_consumer_proxy.h"
#include "common/file_task_factory.h"
#include "common/file_task_producer_proxy.h"
#include "proto/wire_limits.h"

namespace client {

namespace {

// How long a stopped transfer may take to end by itself before onFinished() ends it.
constexpr std::chrono::milliseconds kCancelTimeout{5000};

constexpr uint32_t kSkipActions = FileTransfer::Error::ACTION_ABORT |
                                  FileTransfer::Error::ACTION_SKIP |
                                  FileTransfer::Error::ACTION_SKIP_ALL;
constexpr uint32_t kReplaceActions =
    kSkipActions | FileTransfer::Error::ACTION_REPLACE | FileTransfer::Error::ACTION_REPLACE_ALL;

}  // namespace

uint32_t FileTransfer::Error::availableActions() const {
  switch (type_) {
    // No choice is offered, in line with defaultAction(), which gives abort for this type. Without
    // a queue there is no entry to skip.
    case QUEUE:
      return 0;
    case CREATE_DIRECTORY:
    case CREATE_FILE:
    case OPEN_FILE:
    case WRITE_FILE:
    case READ_FILE:
      return kSkipActions;
    case ALREADY_EXISTS:
      return kReplaceActions;
    case OTHER:
      return ACTION_ABORT;
  }
  return ACTION_ABORT;
}

FileTransfer::Error::Action FileTransfer::Error::defaultAction() const {
  switch (type_) {
    case CREATE_DIRECTORY:
    case CREATE_FILE:
    case OPEN_FILE:
    case ALREADY_EXISTS:
    case WRITE_FILE:
    case READ_FILE:
    case OTHER:
      return ACTION_ASK;
    case QUEUE:
      break;
  }
  return ACTION_ABORT;
}

// Members are initialized in the order of their declaration, so task_runner_ has to be declared
// before cancel_timer_: the timer's initializer moves the parameter away.
FileTransfer::FileTransfer(Delegate* delegate,
                           std::shared_ptr<base::TaskRunner> task_runner,
                           std::shared_ptr<common::FileTaskConsumerProxy> consumer,
                           Type type)
    : delegate_(delegate),
      task_runner_(task_runner),
      consumer_(std::move(consumer)),
      producer_(std::make_shared<common::FileTaskProducerProxy>(this)),
      cancel_timer_(base::WaitableTimer::SINGLE_SHOT, std::move(task_runner)),
      type_(type) {}

FileTransfer::~FileTransfer() {
  // Replies and the timer's callback both reach this object through a raw pointer, so both are cut
  // off before the members go.
  producer_->dettach();
  cancel_timer_.stop();
}

void FileTransfer::start(const std::string& source,
                         const std::string& target,
                         const std::vector<Item>& items) {
  // Both factories share one producer, so the replies of both sides arrive in the same
  // onTaskDone() and are told apart by their target.
  auto local = std::make_unique<common::FileTaskFactory>(producer_, common::FileTask::LOCAL);
  auto remote = std::make_unique<common::FileTaskFactory>(producer_, common::FileTask::REMOTE);
  if (type_ == LOCAL_TO_REMOTE) {
    source_factory_ = std::move(local);
    target_factory_ = std::move(remote);
  } else {
    source_factory_ = std::move(remote);
    target_factory_ = std::move(local);
  }

  // Only the first item is announced. With no items the delegate gets no start call, but an empty
  // queue still ends in onTransferTaskFinished().
  if (!items.empty()) {
    const Item& item = items.front();
    delegate_->onTransferTaskStarted(item.name, source, target, item.is_directory);
  }

  builder_ = std::make_unique<FileTransferQueueBuilder>(consumer_, source_factory_->target());
  builder_->start(source, target, items,
                  [this](proto::FileError error, const std::optional<std::string>& path) {
                    // Released once this callback returns; the builder touches nothing after
                    // calling it.
                    std::unique_ptr<FileTransferQueueBuilder> builder = std::move(builder_);
                    onQueueBuilt(builder.get(), error, path);
                  });
  // Nothing of this transfer may be used here: it can have finished inside the builder.
}

void FileTransfer::onQueueBuilt(FileTransferQueueBuilder* builder,
                                proto::FileError error,
                                const std::optional<std::string>& path) {
  if (error != proto::FILE_ERROR_SUCCESS) {
    onError(Error::QUEUE, error, path.value_or(std::string()));
    return;
  }

  tasks_ = builder->takeQueue();
  total_size_ = builder->totalSize();
  if (tasks_.empty()) {
    delegate_->onTransferTaskFinished();
    return;
  }

  const Task& front = tasks_.front();
  // Made for the first entry only; folders further down the queue are created without this call.
  if (front.is_directory)
    delegate_->onFolderTransfer(front.name, front.source_folder, front.target_folder, total_size_);
  doFrontTask(false);
}

void FileTransfer::stop() {
  // During the walk no file is open on either side, so the transfer can end at once.
  if (builder_) {
    builder_.reset();
    delegate_->onTransferTaskFinished();
    return;
  }
  // Otherwise the running step finishes first: the next packet request carries CANCEL, and
  // doNextTask() drops the rest of the queue once the file is closed. The timer covers a side that
  // does not reply in time.
  is_stopped_ = true;
  cancel_timer_.start(kCancelTimeout, [this] { onFinished(); });
}

void FileTransfer::setAction(Error::Type type, Error::Action action) {
  // A late or repeated answer (a double click) must not act on a step that runs meanwhile.
  if (!awaited_) {
    LOG(LS_WARNING) << "Transfer action " << action << " ignored: no error awaits an action";
    return;
  }
  const bool replace = action == Error::ACTION_REPLACE || action == Error::ACTION_REPLACE_ALL;
  // Replace makes sense only for a target that exists, so both the waiting error and the answer
  // must be of that type. For example, a replace sent while WRITE_FILE waits is ignored, and
  // awaited_ stays set for a fitting answer.
  if (replace && (*awaited_ != Error::ALREADY_EXISTS || type != Error::ALREADY_EXISTS)) {
    LOG(LS_WARNING) << "Transfer action " << action << " ignored: error type " << *awaited_
                    << " allows no replace";
    return;
  }
  switch (action) {
    case Error::ACTION_ABORT:
    case Error::ACTION_SKIP:
    case Error::ACTION_SKIP_ALL:
    case Error::ACTION_REPLACE:
    case Error::ACTION_REPLACE_ALL:
      // Reset before acting, since the action may run into the next error, which sets it again.
      awaited_.reset();
      applyAction(type, action);
      return;
    case Error::ACTION_ASK:
      return;
  }
}

void FileTransfer::closeFiles() {
  closeOpenFiles(false);
}

void FileTransfer::applyAction(Error::Type type, Error::Action action) {
  switch (action) {
    case Error::ACTION_ABORT:
      closeOpenFiles(false);
      cancel_timer_.stop();
      delegate_->onTransferTaskFinished();
      return;
    case Error::ACTION_SKIP_ALL:
      // Remembered for this error type alone: after a skip all on OPEN_FILE, a WRITE_FILE error
      // still asks.
      actions_[type] = action;
      [[fallthrough]];
    case Error::ACTION_SKIP:
      // The next entry starts only after the replies to the closing requests, or at once if
      // neither side is open.
      closeOpenFiles(true);
      return;
    case Error::ACTION_REPLACE_ALL:
      actions_[type] = action;
      [[fallthrough]];
    case Error::ACTION_REPLACE:
      // Starts the same entry over from its download request, now with overwrite set for the
      // upload that follows.
      doFrontTask(true);
      return;
    case Error::ACTION_ASK:
      return;
  }
}

void FileTransfer::onTaskDone(std::shared_ptr<common::FileTask> task) {
  // Replies to closing requests are recognized by the task object itself and swallowed here,
  // whatever their error. Passed on, they would look like ordinary packets and drive the next
  // entry's steps.
  const auto closing = std::find(closing_.begin(), closing_.end(), task);
  if (closing != closing_.end()) {
    closing_.erase(closing);
    // With both ends closing, the first reply only shortens the list; the second one starts the
    // next entry.
    if (closing_.empty() && next_after_closing_) {
      next_after_closing_ = false;
      doNextTask();
    }
    return;
  }

  if (task->target() == target_factory_->target())
    targetReply(*task);
  else
    sourceReply(*task);
}

void FileTransfer::doFrontTask(bool overwrite) {
  if (tasks_.empty())
    return;
  task_transfered_size_ = 0;
  task_percentage_ = 0;

  Task& task = tasks_.front();
  task.overwrite = overwrite;
  if (task.is_directory) {
    send(target_factory_->createDirectory(task.target_path));
    return;
  }
  delegate_->onFileTransfer(task.name, task.source_folder, task.target_folder);
  // Open from the request on: a stop that comes before the reply must still close it.
  source_open_ = true;
  send(source_factory_->download(task.source_path));
}

void FileTransfer::doNextTask() {
  // The front entry has just ended, so a stop takes effect here without leaving a file half
  // handled.
  if (is_stopped_) {
    tasks_.clear();
  } else {
    if (!tasks_.empty())
      tasks_.pop_front();
    if (!tasks_.empty()) {
      doFrontTask(false);
      return;
    }
  }
  // A timer left running would report the end a second time.
  cancel_timer_.stop();
  delegate_->onTransferTaskFinished();
}

void FileTransfer::sourceReply(const common::FileTask& task) {
  if (tasks_.empty())
    return;
  const proto::FileRequest& request = task.request();
  const proto::FileReply& reply = task.reply();

  if (request.has_download_request()) {
    source_open_ = reply.error() == proto::FILE_ERROR_SUCCESS;
    if (!source_open_) {
      onError(Error::OPEN_FILE, reply.error());
      return;
    }
    const Task& front = tasks_.front();
    // Set before the reply for the same reason as source_open_: a stop in between must still close
    // the target.
    target_open_ = true;
    send(target_factory_->upload(front.target_path, front.overwrite));
    return;
  }

  if (request.has_packet_request()) {
    if (reply.error() != proto::FILE_ERROR_SUCCESS) {
      // A failed read counts as closed, so skipping the entry sends a closing packet to the target
      // only.
      source_open_ = false;
      onError(Error::READ_FILE, reply.error());
      return;
    }
    // The source is done after its last packet and needs no CANCEL, even if writing this packet
    // fails.
    if (reply.packet().flags() & proto::FilePacket::LAST_PACKET)
      source_open_ = false;
    send(target_factory_->packet(reply.packet()));
    return;
  }

  onError(Error::OTHER, proto::FILE_ERROR_UNKNOWN, std::string());
}

void FileTransfer::targetReply(const common::FileTask& task) {
  if (tasks_.empty())
    return;
  const proto::FileRequest& request = task.request();
  const proto::FileError error = task.reply().error();

  if (request.has_create_directory_request()) {
    // A folder that already exists is as good as a new one, so its contents are merged into it
    // without a question.
    if (error == proto::FILE_ERROR_SUCCESS || error == proto::FILE_ERROR_PATH_ALREADY_EXISTS) {
      doNextTask();
      return;
    }
    onError(Error::CREATE_DIRECTORY, error);
    return;
  }

  if (request.has_upload_request()) {
    target_open_ = error == proto::FILE_ERROR_SUCCESS;
    if (error == proto::FILE_ERROR_SUCCESS) {
      send(source_factory_->packetRequest(proto::FilePacketRequest::NO_FLAGS));
      return;
    }
    if (error == proto::FILE_ERROR_PATH_ALREADY_EXISTS) {
      onError(Error::ALREADY_EXISTS, error);
      return;
    }
    onError(Error::CREATE_FILE, error);
    return;
  }

  if (request.has_packet()) {
    if (error != proto::FILE_ERROR_SUCCESS) {
      // The mirror of a failed read: only the source is left to be cancelled.
      target_open_ = false;
      onError(Error::WRITE_FILE, error);
      return;
    }

    const uint64_t size = tasks_.front().size;
    if (size != 0 && total_size_ != 0) {
      // Counts whole packets and caps the sum at the size, as the last packet is usually shorter.
      // A file smaller than one packet therefore goes straight to 100 percent.
      task_transfered_size_ =
          std::min<uint64_t>(task_transfered_size_ + proto::kMaxFilePacketSize, size);
      // In floating point: a size near 2^64 from the host must not overflow the product.
      const double percent =
          static_cast<double>(task_transfered_size_) * 100.0 / static_cast<double>(size);
      task_percentage_ = static_cast<int>(std::clamp(percent, 0.0, 100.0));
      delegate_->onFileTransferProgress(task_transfered_size_, task_percentage_);
    }

    // Tested outside the size check, because an empty file reports no progress but still has to
    // end here.
    if (request.packet().flags() & proto::FilePacket::LAST_PACKET) {
      target_open_ = false;
      doNextTask();
      return;
    }
    // The next packet is requested only after the last one was written, so the source cannot run
    // ahead of the target.
    send(source_factory_->packetRequest(is_stopped_ ? proto::FilePacketRequest::CANCEL
                                                    : proto::FilePacketRequest::NO_FLAGS));
    return;
  }

  onError(Error::OTHER, proto::FILE_ERROR_UNKNOWN, std::string());
}

void FileTransfer::onError(Error::Type type, proto::FileError code) {
  onError(type, code, tasks_.empty() ? std::string() : tasks_.front().name);
}

void FileTransfer::onError(Error::Type type, proto::FileError code, const std::string& path) {
  const auto remembered = actions_.find(type);
  if (remembered != actions_.end()) {
    applyAction(type, remembered->second);
    return;
  }
  // Recorded before the call, so that the delegate may answer from inside it.
  awaited_ = type;
  delegate_->onFileTransferError(Error(type, code, path));
}

void FileTransfer::onFinished() {
  // The closing requests are sent without waiting for replies, as the side that ran into the
  // timeout may never answer.
  closeOpenFiles(false);
  delegate_->onTransferTaskFinished();
}

void FileTransfer::send(std::shared_ptr<common::FileTask> task) {
  consumer_->doTask(std::move(task));
}

void FileTransfer::closeOpenFiles(bool then_next) {
  std::vector<std::shared_ptr<common::FileTask>> tasks;
  if (source_open_) {
    source_open_ = false;
    // The two sides close differently: the source by a request that cancels the reading, the
    // target by a packet without data that is marked as the last.
    tasks.push_back(source_factory_->packetRequest(proto::FilePacketRequest::CANCEL));
  }
  if (target_open_) {
    target_open_ = false;
    proto::FilePacket packet;
    packet.set_flags(proto::FilePacket::LAST_PACKET);
    tasks.push_back(target_factory_->packet(packet));
  }
  if (tasks.empty()) {
    if (then_next)
      doNextTask();
    return;
  }
  next_after_closing_ = then_next;
  // Both tasks are listed before either is sent. Otherwise a quick first reply would find the list
  // empty and start the next entry while the other end is still closing.
  closing_.insert(closing_.end(), tasks.begin(), tasks.end());
  for (std::shared_ptr<common::FileTask>& task : tasks)
    send(std::move(task));
}

}  // namespace client
