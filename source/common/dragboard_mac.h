/*
 * Declares the Dragboard subclass that keeps one LocalFileList and serves both kinds of request
 * from it, so list and contents replies share state.
 */
#ifndef COMMON_DRAGBOARD_MAC_H
#define COMMON_DRAGBOARD_MAC_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/dragboard.h"
#include "common/local_file_list.h"

namespace common {

// Answers the host's file-list and file-contents requests from the dragged files.
class DragboardMac : public Dragboard {
 public:
  DragboardMac(Delegate* delegate,
               std::shared_ptr<base::TaskRunner> task_runner,
               ClipboardFileTransferCallback* callback);
  ~DragboardMac() override;

  // Capabilities are accepted and ignored: no reply is sent and no state changes.
  void onDragEventCapabilities(const proto::DragEventCapabilities&) override {}
  void onFormatDataRequest(const proto::FormatDataRequest& request) override;
  void onFileContentsRequest(const proto::FileContentsRequest& request) override;

  std::string getFileDescriptors();
  // Unlike onFileContentsRequest, this hands the result to the caller and sends no event.
  std::optional<std::string> getFileContents(const proto::FileContentsRequest& request) const;
  void processFileName(std::string_view path);
  bool addToFileInfoList(std::string_view path, std::string_view name);

 private:
  LocalFileList local_files_;
};

}  // namespace common

#endif  // COMMON_DRAGBOARD_MAC_H
