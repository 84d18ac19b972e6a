#ifndef COMMON_REMOTE_FILE_PRESENTER_H
#define COMMON_REMOTE_FILE_PRESENTER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/platform/file_coordinator.h"
#include "common/remote_file.h"

namespace common {

namespace platform {
class OperationQueue;
}  // namespace platform

class ClipboardFileTransferCallback;
class RemoteFileManagerImpl;

// Watches one placeholder: when a coordinated reader asks for it, downloads the host's file in
// ranges into a temporary file beside it and moves that into its place before the reader goes on.
class RemoteFilePresenter : public platform::FilePresenter,
                            public std::enable_shared_from_this<RemoteFilePresenter> {
 public:
  // The range asked of the host at a time.
  static constexpr uint32_t kRangeSize = 524288;

  // Made and registered with the file coordinator.
  static std::shared_ptr<RemoteFilePresenter> create(std::weak_ptr<RemoteFileManagerImpl> manager,
                                                     ClipboardFileTransferCallback* callback,
                                                     const RemoteFile& remote_file);
  ~RemoteFilePresenter() override;

  void present();
  void stopPresenting();

  // platform::FilePresenter.
  std::string presentedItemPath() const override { return path_; }
  platform::OperationQueue* presentedItemOperationQueue() override { return queue_.get(); }
  void relinquishPresentedItemToReader(Relinquished done) override;
  void relinquishPresentedItemToWriter(Relinquished done) override;

  std::optional<std::string> temporaryItemPath();
  // |*temporary_path| changes when its name was taken.
  bool downloadRemoteFileContents(std::string* temporary_path);
  void moveTemporaryFileToFinalDestination(const std::string& temporary_path);

 private:
  RemoteFilePresenter(std::weak_ptr<RemoteFileManagerImpl> manager,
                      ClipboardFileTransferCallback* callback,
                      const RemoteFile& remote_file);

  // Guards the manager, the callback, the remote file and the offset.
  std::mutex mutex_;
  std::weak_ptr<RemoteFileManagerImpl> delegate_;
  // Kept after stopPresenting(), so that a started transfer always ends.
  const std::weak_ptr<RemoteFileManagerImpl> transfer_manager_;
  ClipboardFileTransferCallback* callback_;
  std::optional<RemoteFile> remote_file_;
  std::atomic<bool> is_finished_ = false;
  const uint32_t stream_id_;
  uint64_t offset_ = 0;
  const std::string path_;
  std::unique_ptr<platform::OperationQueue> queue_;
};

}  // namespace common

#endif  // COMMON_REMOTE_FILE_PRESENTER_H
