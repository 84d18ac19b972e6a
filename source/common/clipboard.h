#ifndef COMMON_CLIPBOARD_H
#define COMMON_CLIPBOARD_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/clipboard_file_transfer_callback.h"
#include "proto/clipboard_event.h"
#include "proto/text_clipboard.h"

namespace base {
class TaskRunner;
}  // namespace base

namespace common {

inline constexpr char kMimeTypeTextUtf8[] = "text/plain; charset=UTF-8";
inline constexpr char kMimeTypeTextZstd[] = "text/plain; charset=UTF-8; compression=ZSTD";
// Local text longer than this travels compressed.
inline constexpr size_t kMaxUncompressedText = 512;
// The largest text that host data may declare; a larger frame is not unpacked.
inline constexpr uint64_t kMaxDecompressedText = 64ull * 1024 * 1024;

// zstd for the clipboard text. Both give false for empty input.
bool compress(std::string_view input, std::string* output);
bool decompress(std::string_view input, std::string* output);
// Resizes |text| to |length| (new bytes zero) and returns its buffer.
char* outputBuffer(std::string* text, size_t length);

// The platform-neutral half of the clipboard: text events both ways with echo suppression, the
// routing of the host's clipboard events and the file-transfer progress. Lives on the thread of
// its task runner (the clipboard monitor's).
class Clipboard : public ClipboardFileTransferCallback {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void onClipboardEvent(const proto::ClipboardEvent& event) = 0;
    virtual void onClipboardEvent(const proto::TextOnlyClipboardEvent& event) = 0;
  };

  struct Format {
    uint32_t local_id = 0;
    uint32_t remote_id = 0;
    std::string name;
  };

  // ClipboardFileTransferCallback: the clipboard operations go to the callback, the
  // drag-and-drop ones nowhere.
  void onClipboardFolderDownload(std::string_view name, uint64_t size) override;
  void onClipboardFolderUpload(std::string_view name, uint64_t size) override;
  void onClipboardFileDownloadStart(std::string_view name, uint64_t size) override;
  void onClipboardFileDownloadEnd() override;
  void onClipboardFileUploadStart(std::string_view name, uint64_t size) override;
  void onClipboardFileUploadEnd() override;
  void onDndFolderUpload(std::string_view name, uint64_t size) override;
  void onDndFileUploadStart(std::string_view name, uint64_t size) override;
  void onDndFileUploadEnd() override;
  void onClipboardTransferProgress(uint64_t bytes) override;
  void onDndTransferProgress(uint64_t bytes) override;

  virtual ~Clipboard();
  virtual void init() = 0;
  virtual void setData(const std::string& text) = 0;
  virtual void sendFormatList() = 0;
  virtual void sendFormatListResponse() = 0;
  virtual void sendFormatDataRequest() = 0;
  virtual void onClipboardCapabilities(uint32_t clip_data_id,
                                       const proto::ClipboardCapabilities& capabilities) = 0;
  virtual void onFormatList(uint32_t clip_data_id, const proto::FormatList& list) = 0;
  virtual void onFormatListResponse(uint32_t clip_data_id,
                                    const proto::FormatListResponse& response) = 0;
  virtual void onFormatDataRequest(uint32_t clip_data_id,
                                   const proto::FormatDataRequest& request) = 0;
  virtual void onFormatDataResponse(uint32_t clip_data_id,
                                    const proto::FormatDataResponse& response) = 0;
  virtual void onFileContentsRequest(uint32_t clip_data_id,
                                     const proto::FileContentsRequest& request) = 0;
  virtual void onFileContentsResponse(uint32_t clip_data_id,
                                      const proto::FileContentsResponse& response) = 0;
  // Called from the owner's thread before it stops the clipboard's thread: the requests that
  // wait for the host give up at once and no new wait begins, so that the stop never waits out
  // the host.
  virtual void abandonPendingRequests() {}

  // The platform clipboard.
  static std::unique_ptr<Clipboard> create();

  void start(Delegate* delegate,
             std::shared_ptr<base::TaskRunner> task_runner,
             ClipboardFileTransferCallback* callback);

  void injectClipboardEvent(const proto::ClipboardEvent& event);
  void injectClipboardEvent(const proto::TextOnlyClipboardEvent& event);
  void clearClipboard();

  // The local clipboard holds new text.
  void onData(const std::string& text);
  void onClipboardEvent(const proto::ClipboardEvent& event);
  void onClipboardEvent(const proto::TextOnlyClipboardEvent& event);

  uint32_t getRemoteFormatId(uint32_t id) const;

 protected:
  Clipboard();

  std::vector<Format>& formatMap() { return format_map_; }
  const std::shared_ptr<base::TaskRunner>& taskRunner() const { return task_runner_; }
  ClipboardFileTransferCallback* callback() const { return callback_; }
  const std::string& lastInjectedText() const { return last_injected_text_; }

 private:
  std::vector<Format> format_map_;
  std::shared_ptr<base::TaskRunner> task_runner_;
  Delegate* delegate_ = nullptr;
  ClipboardFileTransferCallback* callback_ = nullptr;
  std::string last_injected_text_;
};

}  // namespace common

#endif  // COMMON_CLIPBOARD_H
