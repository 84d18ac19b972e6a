/*
 * Implements the part of the dragboard that does not depend on the platform. Events from the host
 * are sorted by kind and go to the virtual handlers that the platform class fills in. Events for
 * the host go out through the delegate, and upload notices go on to the callback; either may be
 * null, and then the call does nothing.
 */
#include "common/dragboard.h"

#include <utility>

#include "base/task_runner.h"
#include "common/dragboard_mac.h"

namespace common {

Dragboard::Dragboard(Delegate* delegate,
                     std::shared_ptr<base::TaskRunner> task_runner,
                     ClipboardFileTransferCallback* callback)
    : delegate_(delegate), callback_(callback), task_runner_(std::move(task_runner)) {}

Dragboard::~Dragboard() = default;

std::unique_ptr<Dragboard> Dragboard::create(Delegate* delegate,
                                             std::shared_ptr<base::TaskRunner> task_runner,
                                             ClipboardFileTransferCallback* callback) {
  return std::make_unique<DragboardMac>(delegate, std::move(task_runner), callback);
}

// Replaces the earlier list instead of adding to it, so a drag without files leaves it empty.
void Dragboard::injectDragboard(const proto::client::Dragboard& dragboard) {
  dragged_files_.clear();
  for (const proto::client::Dragboard::File& file : dragboard.files())
    dragged_files_.push_back(file.filename());
}

void Dragboard::injectDragEvent(const proto::DragEvent& event) {
  switch (event.event_case()) {
    case proto::DragEvent::kFormatDataReq:
      onFormatDataRequest(event.format_data_req());
      break;
    case proto::DragEvent::kFileContentsReq:
      onFileContentsRequest(event.file_contents_req());
      break;
    case proto::DragEvent::kCapabilities:
      onDragEventCapabilities(event.capabilities());
      break;
    // Other kinds of event, and an event with no kind set, are ignored.
    default:
      break;
  }
}

void Dragboard::onDragEvent(const proto::DragEvent& event) {
  if (delegate_)
    delegate_->onDragEvent(event);
}

void Dragboard::onDndFileUploadStart(std::string_view name, uint64_t size) {
  if (callback_)
    callback_->onDndFileUploadStart(name, size);
}

void Dragboard::onDndFileUploadEnd() {
  if (callback_)
    callback_->onDndFileUploadEnd();
}

void Dragboard::onDndTransferProgress(uint64_t bytes) {
  if (callback_)
    callback_->onDndTransferProgress(bytes);
}

}  // namespace common
