/*
 * Passes the calls on to a shared implementation and keeps the process-wide time limit for the
 * host's answers. The implementation is held by shared_ptr because the presenters it creates are
 * given weak pointers to it.
 */
#include "common/remote_file_manager.h"

#include <atomic>
#include <utility>

#include "common/remote_file_manager_impl.h"

namespace common {

namespace {

constexpr std::chrono::milliseconds kResponseTimeout = std::chrono::seconds(8);
// Zero means no override. Atomic, because download threads may read it while a test sets it.
std::atomic<int64_t> g_timeout_for_testing_ms = 0;

}  // namespace

std::chrono::milliseconds clipboardResponseTimeout() {
  const int64_t testing = g_timeout_for_testing_ms.load();
  return testing > 0 ? std::chrono::milliseconds(testing) : kResponseTimeout;
}

void setClipboardResponseTimeoutForTesting(std::chrono::milliseconds timeout) {
  g_timeout_for_testing_ms = timeout.count();
}

RemoteFileManager::RemoteFileManager(Delegate* delegate, ClipboardFileTransferCallback* callback)
    : impl_(std::make_shared<RemoteFileManagerImpl>(delegate, callback)) {}

RemoteFileManager::~RemoteFileManager() {
  // Explicit, because a presenter's temporary reference could keep the implementation alive beyond
  // this object and delay the clean-up in its own destructor. This does not wait for running
  // downloads; shutdown() does.
  impl_->clear();
}

void RemoteFileManager::clear() {
  impl_->clear();
}

void RemoteFileManager::addRemoteFilesToClipboard(uint32_t clip_data_id,
                                                  std::string folder,
                                                  std::vector<RemoteFile> files) {
  impl_->addRemoteFilesToClipboard(clip_data_id, std::move(folder), std::move(files));
}

void RemoteFileManager::onFileTransferStarted() {
  impl_->onFileTransferStarted();
}

void RemoteFileManager::onFileTransferEnded() {
  impl_->onFileTransferEnded();
}

// Blocks the calling thread until the host answers or clipboardResponseTimeout() has passed;
// nullopt means no data came.
std::optional<std::string> RemoteFileManager::requestFileContents(uint32_t stream_id,
                                                                  int32_t list_index,
                                                                  uint64_t position,
                                                                  uint32_t size) {
  return impl_->requestFileContents(stream_id, list_index, position, size);
}

void RemoteFileManager::shutdown() {
  impl_->shutdown();
}

}  // namespace common
