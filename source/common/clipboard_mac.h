#ifndef COMMON_CLIPBOARD_MAC_H
#define COMMON_CLIPBOARD_MAC_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/waitable_timer.h"
#include "common/clipboard.h"
#include "common/local_file_list.h"
#include "common/remote_file_manager.h"

namespace common {

inline constexpr uint32_t kFileGroupDescriptorFormatId = 466000;
inline constexpr char kFileGroupDescriptorFormat[] = "FileGroupDescriptorW";
inline constexpr uint32_t kFileContentsFormatId = 466001;
inline constexpr char kFileContentsFormat[] = "FileContents";

// Tests only: the time between two polls of the pasteboard (zero: poll continuously); none
// restores the product's second.
void setClipboardPollIntervalForTesting(std::optional<std::chrono::milliseconds> interval);

// The platform clipboard: polls the general pasteboard once a second, reports local text and
// files, writes host text, serves local files to the host and offers the host's files as
// placeholders. Belongs to the thread that creates it (the clipboard monitor's); only the
// completion of pending answers and the remote file manager's calls come from other threads.
class ClipboardMac : public Clipboard, public RemoteFileManager::Delegate {
 public:
  ClipboardMac();
  ~ClipboardMac() override;

  // Clipboard.
  void init() override;
  void setData(const std::string& text) override;
  void sendFormatList() override;
  void sendFormatListResponse() override {}
  void sendFormatDataRequest() override {}
  void onClipboardCapabilities(uint32_t, const proto::ClipboardCapabilities&) override {}
  void onFormatList(uint32_t clip_data_id, const proto::FormatList& list) override;
  void onFormatListResponse(uint32_t, const proto::FormatListResponse&) override {}
  void onFormatDataRequest(uint32_t clip_data_id, const proto::FormatDataRequest& request) override;
  void onFormatDataResponse(uint32_t clip_data_id,
                            const proto::FormatDataResponse& response) override;
  void onFileContentsRequest(uint32_t clip_data_id,
                             const proto::FileContentsRequest& request) override;
  void onFileContentsResponse(uint32_t clip_data_id,
                              const proto::FileContentsResponse& response) override;
  void abandonPendingRequests() override;

  // RemoteFileManager::Delegate.
  void onFileTransferStarted() override;
  void onFileTransferEnded() override;
  void onFileContentsRequest(uint32_t clip_data_id,
                             const proto::FileContentsRequest& request,
                             std::promise<proto::FileContentsResponse> promise) override;

  void startTimer();
  void checkForChanges();
  std::optional<proto::FormatDataResponse> getFormatData(uint32_t format_id);
  std::string getFileDescriptors();
  std::optional<std::string> getFileContents(const proto::FileContentsRequest& request) const;
  void processFileName(std::string_view path);
  bool addToFileInfoList(std::string_view path, std::string_view name);

 private:
  bool onClipboardThread() const;

  LocalFileList local_files_;
  base::WaitableTimer timer_;
  int64_t last_change_count_ = 0;
  std::atomic<bool> transfer_running_ = false;
  std::atomic<uint32_t> remote_clip_data_id_ = 0;

  // The two requests that wait for the host; guarded by |pending_lock_|.
  std::mutex pending_lock_;
  bool closing_ = false;
  uint32_t format_data_id_ = 0;
  std::optional<std::promise<proto::FormatDataResponse>> format_data_promise_;
  uint32_t file_contents_id_ = 0;
  uint32_t file_contents_stream_id_ = 0;
  std::optional<std::promise<proto::FileContentsResponse>> file_contents_promise_;

  std::unique_ptr<RemoteFileManager> remote_file_manager_;
};

}  // namespace common

#endif  // COMMON_CLIPBOARD_MAC_H
