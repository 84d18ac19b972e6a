#ifndef COMMON_REMOTE_FILE_MANAGER_IMPL_H
#define COMMON_REMOTE_FILE_MANAGER_IMPL_H

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/remote_file.h"
#include "common/remote_file_manager.h"

namespace common {

class RemoteFilePresenter;

// Shared by the manager and, weakly, by its presenters, which run on their own queues.
class RemoteFileManagerImpl : public std::enable_shared_from_this<RemoteFileManagerImpl> {
 public:
  RemoteFileManagerImpl(RemoteFileManager::Delegate* delegate,
                        ClipboardFileTransferCallback* callback);
  ~RemoteFileManagerImpl();

  void clear();
  void addRemoteFilesToClipboard(uint32_t clip_data_id,
                                 std::string folder,
                                 std::vector<RemoteFile> files);
  // False when the manager shut down while waiting; then no transfer started.
  bool onFileTransferStarted();
  void onFileTransferEnded();
  std::optional<std::string> requestFileContents(uint32_t stream_id,
                                                 int32_t list_index,
                                                 uint64_t position,
                                                 uint32_t size);
  void shutdown();

 private:
  // Stops the presenters and hands them over, so that their queues can be waited for.
  std::vector<std::shared_ptr<RemoteFilePresenter>> stopPresenters();

  std::mutex lock_;
  std::condition_variable transfer_done_;
  RemoteFileManager::Delegate* delegate_;  // Guarded by |lock_|.
  ClipboardFileTransferCallback* const callback_;
  uint32_t transfer_running_ = 0;                                 // Guarded by |lock_|.
  bool shut_down_ = false;                                        // Guarded by |lock_|.
  uint32_t clip_data_id_ = 0;                                     // Guarded by |lock_|.
  std::string folder_;                                            // Clipboard thread.
  std::vector<std::shared_ptr<RemoteFilePresenter>> presenters_;  // Clipboard thread.
  // Presenters of earlier offers whose queues may still run a download; clipboard thread.
  std::vector<std::weak_ptr<RemoteFilePresenter>> retired_;
  std::vector<RemoteFile> files_;                                 // Clipboard thread.
};

}  // namespace common

#endif  // COMMON_REMOTE_FILE_MANAGER_IMPL_H
