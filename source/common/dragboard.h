/*
 * Declares the base class for dragging files to the host, which splits the work between shared
 * routing and a platform subclass. The session passes in the dragged file names and the host's
 * events; the base stores the names and calls the handler that fits each event. The subclass reads
 * the names through draggedFiles() and can answer through onDragEvent(), which leads to the
 * delegate.
 */
#ifndef COMMON_DRAGBOARD_H
#define COMMON_DRAGBOARD_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/clipboard_file_transfer_callback.h"
#include "proto/drag_event.h"
#include "proto/dragboard.h"

namespace base {
class TaskRunner;
}  // namespace base

namespace common {

// The files that the user drags from the application onto the remote desktop, served to the
// host on its requests. Lives on the session's thread.
class Dragboard : public ClipboardFileTransferCallback {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void onDragEvent(const proto::DragEvent& event) = 0;
  };

  // ClipboardFileTransferCallback: only the drag-and-drop uploads go to the callback.
  void onClipboardFolderDownload(std::string_view, uint64_t) override {}
  void onClipboardFolderUpload(std::string_view, uint64_t) override {}
  void onClipboardFileDownloadStart(std::string_view, uint64_t) override {}
  void onClipboardFileDownloadEnd() override {}
  void onClipboardFileUploadStart(std::string_view, uint64_t) override {}
  void onClipboardFileUploadEnd() override {}
  void onDndFolderUpload(std::string_view, uint64_t) override {}
  void onDndFileUploadStart(std::string_view name, uint64_t size) override;
  void onDndFileUploadEnd() override;
  void onClipboardTransferProgress(uint64_t) override {}
  void onDndTransferProgress(uint64_t bytes) override;

  // Virtual because create() hands out the subclass as a pointer to this base, and deleting it
  // must run the subclass's destructor.
  virtual ~Dragboard();
  // This handler and the next two are called from injectDragEvent(), on the thread that calls it.
  virtual void onDragEventCapabilities(const proto::DragEventCapabilities& capabilities) = 0;
  virtual void onFormatDataRequest(const proto::FormatDataRequest& request) = 0;
  virtual void onFileContentsRequest(const proto::FileContentsRequest& request) = 0;

  // The platform dragboard.
  static std::unique_ptr<Dragboard> create(Delegate* delegate,
                                           std::shared_ptr<base::TaskRunner> task_runner,
                                           ClipboardFileTransferCallback* callback);

  void injectDragboard(const proto::client::Dragboard& dragboard);
  void injectDragEvent(const proto::DragEvent& event);
  void onDragEvent(const proto::DragEvent& event);

 protected:
  Dragboard(Delegate* delegate,
            std::shared_ptr<base::TaskRunner> task_runner,
            ClipboardFileTransferCallback* callback);

  // Refers to the stored list itself, so names read through it stay valid only until the next
  // injectDragboard().
  const std::vector<std::string>& draggedFiles() const { return dragged_files_; }

 private:
  std::vector<std::string> dragged_files_;
  // Neither the delegate nor the callback is owned; a non-null one must outlive the calls that are
  // passed on to it.
  Delegate* delegate_;
  ClipboardFileTransferCallback* callback_;
  std::shared_ptr<base::TaskRunner> task_runner_;
};

}  // namespace common

#endif  // COMMON_DRAGBOARD_H
