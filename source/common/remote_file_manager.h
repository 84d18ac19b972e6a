#ifndef COMMON_REMOTE_FILE_MANAGER_H
#define COMMON_REMOTE_FILE_MANAGER_H

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/remote_file.h"
#include "proto/clipboard_formats.h"

namespace common {

class ClipboardFileTransferCallback;
class RemoteFileManagerImpl;

// How long the clipboard waits for each answer of the host.
std::chrono::milliseconds clipboardResponseTimeout();
// Tests only; zero restores the product's 8 seconds.
void setClipboardResponseTimeoutForTesting(std::chrono::milliseconds timeout);

// The host's files on the local pasteboard: placeholders in a temporary folder that download
// their contents when a local program reads them through file coordination.
class RemoteFileManager {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void onFileTransferStarted() = 0;
    virtual void onFileTransferEnded() = 0;
    // Sends |request| to the host; |promise| gets the answer. Called on download threads.
    virtual void onFileContentsRequest(uint32_t clip_data_id,
                                       const proto::FileContentsRequest& request,
                                       std::promise<proto::FileContentsResponse> promise) = 0;
  };

  RemoteFileManager(Delegate* delegate, ClipboardFileTransferCallback* callback);
  ~RemoteFileManager();

  RemoteFileManager(const RemoteFileManager&) = delete;
  RemoteFileManager& operator=(const RemoteFileManager&) = delete;

  // Ends the offer: presenters stop, the temporary folder goes.
  void clear();
  void addRemoteFilesToClipboard(uint32_t clip_data_id,
                                 std::string folder,
                                 std::vector<RemoteFile> files);
  void onFileTransferStarted();
  void onFileTransferEnded();
  std::optional<std::string> requestFileContents(uint32_t stream_id,
                                                 int32_t list_index,
                                                 uint64_t position,
                                                 uint32_t size);
  // For the owner's destructor: no download waits or starts any more, and every presenter has
  // stopped and finished what its queue held.
  void shutdown();

 private:
  std::shared_ptr<RemoteFileManagerImpl> impl_;
};

}  // namespace common

#endif  // COMMON_REMOTE_FILE_MANAGER_H
