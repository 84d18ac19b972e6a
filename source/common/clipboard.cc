/*
 * Carries clipboard text and events between a platform subclass and the delegate. Incoming text is
 * unpacked if its mime type says zstd, remembered in last_injected_text_ and handed to setData().
 * Local text enters through onData(), which drops it when it equals the remembered text and
 * otherwise sends it plain or compressed. Structured events are routed by kind to the subclass's
 * handlers. Until start() has stored the delegate and the callback, outgoing events and progress
 * reports are dropped.
 */
#include "common/clipboard.h"

#include <zstd.h>

#include <utility>

#include "base/logging.h"
#include "base/task_runner.h"
#include "common/printable_text.h"

namespace common {

namespace {

constexpr int kCompressionLevel = 8;

}  // namespace

// The pointer holds only until |text| is next resized, so callers trim the string after zstd has
// finished writing.
char* outputBuffer(std::string* text, size_t length) {
  text->resize(length);
  return text->data();
}

bool compress(std::string_view input, std::string* output) {
  if (input.empty())
    return false;
  // The bound is zstd's worst case for this input size, so the one-shot call cannot run out of
  // room; the resize after it trims the unused tail.
  const size_t bound = ZSTD_compressBound(input.size());
  const size_t size = ZSTD_compress(outputBuffer(output, bound), bound, input.data(), input.size(),
                                    kCompressionLevel);
  if (ZSTD_isError(size)) {
    LOG(LS_ERROR) << "ZSTD_compress failed: " << ZSTD_getErrorName(size);
    return false;
  }
  output->resize(size);
  return true;
}

// |output| may already be resized when this fails, so its content counts only after a true result.
bool decompress(std::string_view input, std::string* output) {
  if (input.empty())
    return false;
  // Read from the frame header alone, so the checks below run before any memory is set aside for
  // the text.
  const unsigned long long size = ZSTD_getFrameContentSize(input.data(), input.size());
  if (size == 0)
    return false;
  if (size == ZSTD_CONTENTSIZE_UNKNOWN) {
    LOG(LS_ERROR) << "Original size unknown";
    return false;
  }
  if (size == ZSTD_CONTENTSIZE_ERROR) {
    LOG(LS_ERROR) << "Data not compressed by ZSTD";
    return false;
  }
  // The size is the host's word; nothing is allocated for more than a clipboard text can hold.
  if (size > kMaxDecompressedText) {
    LOG(LS_ERROR) << "Decompressed size too large: " << size;
    return false;
  }
  // At most 64 MiB at this point, so the cast to size_t loses nothing.
  const size_t length = static_cast<size_t>(size);
  // |length| is also the capacity given to zstd: data that unpacks to more than its header
  // declared ends in an error, not in a write past the buffer.
  const size_t result =
      ZSTD_decompress(outputBuffer(output, length), length, input.data(), input.size());
  if (ZSTD_isError(result)) {
    LOG(LS_ERROR) << "ZSTD_decompress failed: " << ZSTD_getErrorName(result);
    return false;
  }
  output->resize(result);
  return true;
}

Clipboard::Clipboard() = default;
Clipboard::~Clipboard() = default;

void Clipboard::start(Delegate* delegate,
                      std::shared_ptr<base::TaskRunner> task_runner,
                      ClipboardFileTransferCallback* callback) {
  // The fields are set before init(), because a subclass may start watching the clipboard there
  // and needs somewhere to report to.
  delegate_ = delegate;
  task_runner_ = std::move(task_runner);
  callback_ = callback;
  init();
}

void Clipboard::injectClipboardEvent(const proto::ClipboardEvent& event) {
  const uint32_t id = event.clip_data_id();
  switch (event.event_case()) {
    case proto::ClipboardEvent::kFormatList:
      onFormatList(id, event.format_list());
      break;
    case proto::ClipboardEvent::kFormatListRes:
      onFormatListResponse(id, event.format_list_res());
      break;
    case proto::ClipboardEvent::kFormatDataReq:
      onFormatDataRequest(id, event.format_data_req());
      break;
    case proto::ClipboardEvent::kFormatDataRes:
      onFormatDataResponse(id, event.format_data_res());
      break;
    case proto::ClipboardEvent::kFileContentsReq:
      onFileContentsRequest(id, event.file_contents_req());
      break;
    case proto::ClipboardEvent::kFileContentsRes:
      onFileContentsResponse(id, event.file_contents_res());
      break;
    case proto::ClipboardEvent::kCapabilities:
      onClipboardCapabilities(id, event.capabilities());
      break;
    default:
      break;
  }
}

void Clipboard::injectClipboardEvent(const proto::TextOnlyClipboardEvent& event) {
  if (event.mime_type() == kMimeTypeTextZstd) {
    std::string text;
    // Unpacking into a local string keeps the previous last_injected_text_ when the data is bad.
    if (!decompress(event.data(), &text))
      return;
    last_injected_text_ = std::move(text);
  } else if (event.mime_type() == kMimeTypeTextUtf8) {
    last_injected_text_ = event.data();
  } else {
    LOG(LS_WARNING) << "Unsupported mime type: " << printableText(event.mime_type());
    return;
  }
  // The text is remembered before this call, so if the platform reports the write back through
  // onData(), it already compares equal and is not sent out again.
  setData(last_injected_text_);
}

void Clipboard::clearClipboard() {
  setData(std::string());
}

void Clipboard::onData(const std::string& text) {
  if (text == last_injected_text_)
    return;
  proto::TextOnlyClipboardEvent event;
  // Counted in bytes, not characters: 512 bytes still go plain, 513 go compressed. If compression
  // fails, nothing is sent.
  if (text.size() > kMaxUncompressedText) {
    std::string compressed;
    if (!compress(text, &compressed))
      return;
    event.set_mime_type(kMimeTypeTextZstd);
    event.set_data(std::move(compressed));
  } else {
    event.set_mime_type(kMimeTypeTextUtf8);
    event.set_data(text);
  }
  onClipboardEvent(event);
}

void Clipboard::onClipboardEvent(const proto::ClipboardEvent& event) {
  if (delegate_)
    delegate_->onClipboardEvent(event);
}

void Clipboard::onClipboardEvent(const proto::TextOnlyClipboardEvent& event) {
  if (delegate_)
    delegate_->onClipboardEvent(event);
}

// The first matching entry wins, and an unmapped id is returned unchanged: with one entry of local
// 5 and remote 9, 5 gives 9 and 7 gives 7.
uint32_t Clipboard::getRemoteFormatId(uint32_t id) const {
  for (const Format& format : format_map_) {
    if (format.local_id == id)
      return format.remote_id;
  }
  return id;
}

void Clipboard::onClipboardFolderDownload(std::string_view name, uint64_t size) {
  if (callback_)
    callback_->onClipboardFolderDownload(name, size);
}

void Clipboard::onClipboardFolderUpload(std::string_view name, uint64_t size) {
  if (callback_)
    callback_->onClipboardFolderUpload(name, size);
}

void Clipboard::onClipboardFileDownloadStart(std::string_view name, uint64_t size) {
  if (callback_)
    callback_->onClipboardFileDownloadStart(name, size);
}

void Clipboard::onClipboardFileDownloadEnd() {
  if (callback_)
    callback_->onClipboardFileDownloadEnd();
}

void Clipboard::onClipboardFileUploadStart(std::string_view name, uint64_t size) {
  if (callback_)
    callback_->onClipboardFileUploadStart(name, size);
}

void Clipboard::onClipboardFileUploadEnd() {
  if (callback_)
    callback_->onClipboardFileUploadEnd();
}

void Clipboard::onDndFolderUpload(std::string_view, uint64_t) {}
void Clipboard::onDndFileUploadStart(std::string_view, uint64_t) {}
void Clipboard::onDndFileUploadEnd() {}

void Clipboard::onClipboardTransferProgress(uint64_t bytes) {
  if (callback_)
    callback_->onClipboardTransferProgress(bytes);
}

void Clipboard::onDndTransferProgress(uint64_t) {}

}  // namespace common
