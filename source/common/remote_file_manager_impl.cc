/*
 * Offers the host's files through placeholders and fetches their contents on demand. A new offer
 * first ends the previous one, then creates presenters and writes the paths to the pasteboard.
 * Transfers take turns between onFileTransferStarted() and onFileTransferEnded(), while
 * requestFileContents() blocks on a promise that the delegate answers. The lock guards the
 * delegate, the offer's id and the transfer state, and is released before the delegate is called.
 */
#include "common/remote_file_manager_impl.h"

#include <utility>
#include <vector>

#include "common/platform/file_system.h"
#include "common/platform/operation_queue.h"
#include "common/platform/pasteboard.h"
#include "common/remote_file_presenter.h"

namespace common {

RemoteFileManagerImpl::RemoteFileManagerImpl(RemoteFileManager::Delegate* delegate,
                                             ClipboardFileTransferCallback* callback)
    : delegate_(delegate), callback_(callback) {}

RemoteFileManagerImpl::~RemoteFileManagerImpl() {
  clear();
}

std::vector<std::shared_ptr<RemoteFilePresenter>> RemoteFileManagerImpl::stopPresenters() {
  std::vector<std::shared_ptr<RemoteFilePresenter>> stopped = std::move(presenters_);
  presenters_.clear();
  // Dropping dead entries here keeps the list from growing with each offer.
  std::erase_if(retired_, [](const auto& weak) { return weak.expired(); });
  for (const std::shared_ptr<RemoteFilePresenter>& presenter : stopped) {
    presenter->stopPresenting();
    // Held weakly: this does not prolong a presenter's life, yet lets shutdown() wait for one that
    // somebody else still owns.
    retired_.push_back(presenter);
  }
  return stopped;
}

void RemoteFileManagerImpl::clear() {
  stopPresenters();
  files_.clear();
  if (!folder_.empty()) {
    if (platform::itemExists(folder_))
      platform::removeTree(folder_);
    folder_.clear();
  }
}

// |folder| must not be the previous offer's folder, whose whole tree clear() removes first.
void RemoteFileManagerImpl::addRemoteFilesToClipboard(uint32_t clip_data_id,
                                                      std::string folder,
                                                      std::vector<RemoteFile> files) {
  clear();
  {
    std::lock_guard lock(lock_);
    clip_data_id_ = clip_data_id;
  }
  folder_ = std::move(folder);
  files_ = std::move(files);
  std::vector<std::string> items;
  for (const RemoteFile& file : files_) {
    if (!file.directory)
      presenters_.push_back(RemoteFilePresenter::create(weak_from_this(), callback_, file));
    // Only top-level items go on the pasteboard, as a folder brings along what is below it. For
    // "docs" and "docs/a.txt", the file gets a presenter and the folder gets the pasteboard entry.
    if (!file.nested)
      items.push_back(file.path);
  }
  platform::Pasteboard& pasteboard = platform::Pasteboard::general();
  pasteboard.clearContents();
  pasteboard.writeFileUrls(items, /*current_host_only=*/true);
}

// Waits for its turn. True means the caller holds it and has to give it back with
// onFileTransferEnded(), or later transfers wait until shutdown; false means shutdown came first.
bool RemoteFileManagerImpl::onFileTransferStarted() {
  RemoteFileManager::Delegate* delegate = nullptr;
  {
    std::unique_lock lock(lock_);
    transfer_done_.wait(lock, [this] { return shut_down_ || transfer_running_ == 0; });
    if (shut_down_)
      return false;
    // Set under the same lock that saw 0, so two waiting downloads cannot both go ahead.
    transfer_running_ = 1;
    delegate = delegate_;
  }
  if (delegate)
    delegate->onFileTransferStarted();
  return true;
}

void RemoteFileManagerImpl::onFileTransferEnded() {
  RemoteFileManager::Delegate* delegate = nullptr;
  {
    std::lock_guard lock(lock_);
    transfer_running_ = 0;
    delegate = delegate_;
  }
  // One waiter is enough, since only one can take the turn; shutdown() wakes all because all must
  // leave.
  transfer_done_.notify_one();
  if (delegate)
    delegate->onFileTransferEnded();
}

std::optional<std::string> RemoteFileManagerImpl::requestFileContents(uint32_t stream_id,
                                                                      int32_t list_index,
                                                                      uint64_t position,
                                                                      uint32_t size) {
  RemoteFileManager::Delegate* delegate = nullptr;
  uint32_t clip_data_id = 0;
  {
    std::lock_guard lock(lock_);
    delegate = delegate_;
    clip_data_id = clip_data_id_;
  }
  if (!delegate)
    return std::nullopt;
  proto::FileContentsRequest request;
  request.set_stream_id(stream_id);
  request.set_list_index(list_index);
  request.set_flags(proto::FileContentsRequest::FILECONTENTS_RANGE);
  request.set_position(position);
  request.set_size(size);
  std::promise<proto::FileContentsResponse> promise;
  // The future has to be taken before the promise is moved to the delegate.
  std::future<proto::FileContentsResponse> answer = promise.get_future();
  delegate->onFileContentsRequest(clip_data_id, request, std::move(promise));
  if (answer.wait_for(clipboardResponseTimeout()) != std::future_status::ready)
    return std::nullopt;
  proto::FileContentsResponse response;
  try {
    // A promise destroyed without an answer also makes the future ready, and get() then throws.
    response = answer.get();
  } catch (const std::future_error&) {
    // Abandoned: the clipboard went away.
    return std::nullopt;
  }
  // An answer without data counts as a failure even when the host reports success.
  if (response.result() == proto::FileContentsResponse::RESULT_FAIL || response.data().empty())
    return std::nullopt;
  return std::move(*response.mutable_data());
}

void RemoteFileManagerImpl::shutdown() {
  {
    std::lock_guard lock(lock_);
    shut_down_ = true;
  }
  transfer_done_.notify_all();
  // Moves the current presenters into |retired_| too, so the loop below covers them as well.
  stopPresenters();
  // Every presenter ever made, as long as it lives, may still be inside a download that calls
  // the delegate.
  for (const std::weak_ptr<RemoteFilePresenter>& weak : retired_) {
    if (std::shared_ptr<RemoteFilePresenter> presenter = weak.lock())
      presenter->presentedItemOperationQueue()->waitUntilAllOperationsAreFinished();
  }
  retired_.clear();
  // Last, because a running download works with its own copy of the pointer: clearing the member
  // earlier would not stop it from calling the delegate.
  std::lock_guard lock(lock_);
  delegate_ = nullptr;
}

}  // namespace common
