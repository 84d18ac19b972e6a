/*
 * A coordinated read drives the work: relinquishPresentedItemToReader() picks a temporary name,
 * downloads the host's file into it range by range and moves the result to `path_` before it calls
 * `done`. The download copies what it needs under `mutex_` and does its waiting, requests and file
 * writes without that lock. stopPresenting() can therefore come in from another thread meanwhile;
 * it raises `is_finished_` and clears the shared fields, and the loop looks at both before it asks
 * for another range. A presenter must be owned by a shared_ptr before present() runs, which
 * create() sees to.
 */
#include "common/remote_file_presenter.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "base/logging.h"
#include "common/clipboard_file_transfer_callback.h"
#include "common/platform/file_system.h"
#include "common/platform/operation_queue.h"
#include "common/remote_file_manager_impl.h"

namespace common {

namespace {

constexpr uint32_t kPlaceholderMode = 0600;
// Attempts at a free name for the download beside the placeholder.
constexpr int kTemporaryNameAttempts = 100;

// Keeps the low 32 bits of the nanosecond count, which wrap about every 4.3 seconds, so a later id
// can be smaller than an earlier one.
uint32_t newStreamId() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() &
                               0xFFFFFFFFu);
}

// Runs its function when it goes, however the scope is left.
class ScopeGuard {
 public:
  explicit ScopeGuard(std::function<void()> at_exit) : at_exit_(std::move(at_exit)) {}
  ~ScopeGuard() {
    if (at_exit_)
      at_exit_();
  }
  // A copy would run the function a second time.
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  std::function<void()> at_exit_;
};

}  // namespace

std::shared_ptr<RemoteFilePresenter> RemoteFilePresenter::create(
    std::weak_ptr<RemoteFileManagerImpl> manager,
    ClipboardFileTransferCallback* callback,
    const RemoteFile& remote_file) {
  std::shared_ptr<RemoteFilePresenter> presenter(
      new RemoteFilePresenter(std::move(manager), callback, remote_file));
  // Not done in the constructor: shared_from_this() works only once a shared_ptr owns the object.
  presenter->present();
  return presenter;
}

RemoteFilePresenter::RemoteFilePresenter(std::weak_ptr<RemoteFileManagerImpl> manager,
                                         ClipboardFileTransferCallback* callback,
                                         const RemoteFile& remote_file)
    : delegate_(manager),
      transfer_manager_(std::move(manager)),
      callback_(callback),
      remote_file_(remote_file),
      stream_id_(newStreamId()),
      path_(remote_file.path),
      queue_(std::make_unique<platform::OperationQueue>()) {}

RemoteFilePresenter::~RemoteFilePresenter() = default;

void RemoteFilePresenter::present() {
  platform::FileCoordinator::addFilePresenter(shared_from_this());
}

void RemoteFilePresenter::stopPresenting() {
  // Raised before the lock is taken, so that a running download sees it at its next check.
  is_finished_ = true;
  {
    std::lock_guard lock(mutex_);
    delegate_.reset();
    callback_ = nullptr;
    remote_file_.reset();
  }
  platform::FileCoordinator::removeFilePresenter(this);
}

// Nothing is downloaded for a writer, so it goes on at once.
void RemoteFilePresenter::relinquishPresentedItemToWriter(Relinquished done) {
  done();
}

void RemoteFilePresenter::relinquishPresentedItemToReader(Relinquished done) {
  if (!is_finished_) {
    std::optional<std::string> temporary = temporaryItemPath();
    // A failed download removes the file it made itself.
    if (temporary && downloadRemoteFileContents(&*temporary))
      moveTemporaryFileToFinalDestination(*temporary);
  }
  done();
}

// Nothing once stopPresenting() has cleared the remote file; otherwise a name such as
// "a.txt.tmp42" in the same folder as the placeholder.
std::optional<std::string> RemoteFilePresenter::temporaryItemPath() {
  std::lock_guard lock(mutex_);
  if (!remote_file_)
    return std::nullopt;
  return path_ + ".tmp" + std::to_string(platform::randomUniform(10000));
}

bool RemoteFilePresenter::downloadRemoteFileContents(std::string* temporary_path) {
  if (is_finished_)
    return false;
  std::shared_ptr<RemoteFileManagerImpl> manager;
  ClipboardFileTransferCallback* callback = nullptr;
  RemoteFile file;
  {
    // Copies taken here stay usable when stopPresenting() clears the fields during the download.
    std::lock_guard lock(mutex_);
    manager = delegate_.lock();
    callback = callback_;
    if (!manager || !callback || !remote_file_)
      return false;
    file = *remote_file_;
  }
  // This may wait for its turn, so `mutex_` is not held here; stopPresenting() would block on it.
  if (!manager->onFileTransferStarted())
    return false;
  // The download holds the manager only while a request runs, so it does not keep it alive between
  // ranges.
  manager.reset();
  // Exactly one end for the start above, whatever happens to the offer meanwhile.
  ScopeGuard transfer_end([this] {
    if (std::shared_ptr<RemoteFileManagerImpl> owner = transfer_manager_.lock())
      owner->onFileTransferEnded();
  });
  callback->onClipboardFileDownloadStart(file.name, file.size);

  // A fresh file: an existing one (or a planted link) at the name is never opened; another
  // number is tried instead.
  int fd = platform::openNewFileForAppend(*temporary_path, kPlaceholderMode);
  // The open above was the first attempt, so at most 100 names are tried.
  for (int attempt = 1; fd < 0 && attempt < kTemporaryNameAttempts; ++attempt) {
    *temporary_path = path_ + ".tmp" + std::to_string(platform::randomUniform(10000));
    fd = platform::openNewFileForAppend(*temporary_path, kPlaceholderMode);
  }

  bool success = false;
  if (fd >= 0) {
    for (;;) {
      if (is_finished_)
        break;
      uint64_t offset = 0;
      {
        std::lock_guard lock(mutex_);
        manager = delegate_.lock();
        offset = offset_;
      }
      if (!manager)
        break;
      // An empty file succeeds here without a single request.
      if (offset >= file.size) {
        success = true;
        break;
      }
      // A file of 600000 bytes is asked for as 524288 bytes and then 75712.
      const uint32_t asked =
          static_cast<uint32_t>(std::min<uint64_t>(file.size - offset, kRangeSize));
      std::optional<std::string> data =
          manager->requestFileContents(stream_id_, file.index, offset, asked);
      manager.reset();
      // `asked` never passes the end of the file, so a shorter answer means failure and not the
      // end.
      if (!data || data->size() < asked)
        break;
      if (!platform::appendToFile(fd, *data))
        break;
      std::lock_guard lock(mutex_);
      // When the presenter was stopped during the request, no progress is reported and the next
      // round leaves the loop.
      if (!is_finished_) {
        offset_ += data->size();
        if (callback_)
          callback_->onClipboardTransferProgress(offset_);
      }
    }
    // One download per presenter, failed or not: later readers go straight on. When no file could
    // be opened this stays false, and a later read may try again.
    is_finished_ = true;
    ::close(fd);
    if (!success)
      ::unlink(temporary_path->c_str());
  }

  {
    // A stopped presenter has no callback left and reports no end here. The lock is released
    // before `transfer_end` calls the manager.
    std::lock_guard lock(mutex_);
    if (!delegate_.expired() && callback_)
      callback_->onClipboardFileDownloadEnd();
  }
  return success;
}

void RemoteFilePresenter::moveTemporaryFileToFinalDestination(const std::string& temporary_path) {
  if (platform::itemExists(path_))
    ::unlink(path_.c_str());
  platform::moveItem(temporary_path, path_);
}

}  // namespace common
