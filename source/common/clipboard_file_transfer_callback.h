/*
 * Declares the interface through which clipboard and drag-and-drop code reports file transfers. A
 * folder gets a single event, a file a start and an end; neither the end nor the progress events
 * name the file they belong to.
 */
#ifndef COMMON_CLIPBOARD_FILE_TRANSFER_CALLBACK_H
#define COMMON_CLIPBOARD_FILE_TRANSFER_CALLBACK_H

#include <cstdint>
#include <string_view>

namespace common {

// Progress of clipboard and drag-and-drop file transfers.
class ClipboardFileTransferCallback {
 public:
  virtual void onClipboardFolderDownload(std::string_view name, uint64_t size) = 0;
  virtual void onClipboardFolderUpload(std::string_view name, uint64_t size) = 0;
  virtual void onClipboardFileDownloadStart(std::string_view name, uint64_t size) = 0;
  virtual void onClipboardFileDownloadEnd() = 0;
  virtual void onClipboardFileUploadStart(std::string_view name, uint64_t size) = 0;
  virtual void onClipboardFileUploadEnd() = 0;
  virtual void onDndFolderUpload(std::string_view name, uint64_t size) = 0;
  virtual void onDndFileUploadStart(std::string_view name, uint64_t size) = 0;
  virtual void onDndFileUploadEnd() = 0;
  virtual void onClipboardTransferProgress(uint64_t bytes) = 0;
  virtual void onDndTransferProgress(uint64_t bytes) = 0;

 protected:
  // Protected and non-virtual: an implementation cannot be deleted through this interface, so its
  // lifetime stays with whoever owns the concrete object.
  ~ClipboardFileTransferCallback() = default;
};

}  // namespace common

#endif  // COMMON_CLIPBOARD_FILE_TRANSFER_CALLBACK_H
