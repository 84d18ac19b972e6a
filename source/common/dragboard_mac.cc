/*
 * Turns each incoming request into one outgoing DragEvent: the handler fills the matching response
 * inside the event from local_files_, then passes the event to onDragEvent. The list reply and the
 * contents replies draw on the same LocalFileList.
 */
#include "common/dragboard_mac.h"

#include <utility>

#include "base/task_runner.h"

namespace common {

DragboardMac::DragboardMac(Delegate* delegate,
                           std::shared_ptr<base::TaskRunner> task_runner,
                           ClipboardFileTransferCallback* callback)
    : Dragboard(delegate, std::move(task_runner), callback) {}

DragboardMac::~DragboardMac() = default;

void DragboardMac::onFormatDataRequest(const proto::FormatDataRequest&) {
  proto::DragEvent event;
  proto::FormatDataResponse* response = event.mutable_format_data_res();
  // The result is OK even when nothing is dragged; the data then parses as a list without
  // descriptors.
  response->set_result(proto::FormatDataResponse::RESULT_OK);
  response->set_data(getFileDescriptors());
  onDragEvent(event);
}

void DragboardMac::onFileContentsRequest(const proto::FileContentsRequest& request) {
  proto::DragEvent event;
  // The response is filled in place and the event is sent whatever the outcome, so a failed read
  // is answered too.
  local_files_.answerFileContents(
      request,
      {[this](std::string_view name, uint64_t size) { onDndFileUploadStart(name, size); },
       [this](uint64_t bytes) { onDndTransferProgress(bytes); }, [this] { onDndFileUploadEnd(); }},
      event.mutable_file_contents_res());
  onDragEvent(event);
}

std::string DragboardMac::getFileDescriptors() {
  return local_files_.describe(draggedFiles());
}

std::optional<std::string> DragboardMac::getFileContents(
    const proto::FileContentsRequest& request) const {
  return local_files_.getFileContents(request);
}

void DragboardMac::processFileName(std::string_view path) {
  local_files_.processFileName(path);
}

bool DragboardMac::addToFileInfoList(std::string_view path, std::string_view name) {
  return local_files_.addToFileInfoList(path, name);
}

}  // namespace common
