#ifndef COMMON_LOCAL_FILE_LIST_H
#define COMMON_LOCAL_FILE_LIST_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/clipboard_formats.h"
#include "proto/file_descriptors.h"

namespace common {

// The local files offered to the host (copied or dragged): one entry per file or folder, in the
// order of the host's list indexes, and the tracking of the file whose contents are being sent.
class LocalFileList {
 public:
  struct Entry {
    std::string path;
    proto::FileDescriptor descriptor;
    uint64_t size = 0;
  };

  // What one answer means for the upload's progress.
  struct UploadReport {
    std::function<void(std::string_view name, uint64_t size)> start;
    std::function<void(uint64_t bytes)> progress;
    std::function<void()> end;
  };

  // Stops the tracking and empties the list.
  void reset();
  // Adds the item at |path| and, for a folder, everything below it.
  void processFileName(std::string_view path);
  // Appends the item at |path| under |name|; false when nothing exists there.
  bool addToFileInfoList(std::string_view path, std::string_view name);
  // The descriptors of the entries, in order.
  proto::FileDescriptorList descriptors() const;
  // A range of a listed file, or its size as 8 little-endian bytes; nothing otherwise.
  std::optional<std::string> getFileContents(const proto::FileContentsRequest& request) const;
  // Reports an answer of |length| bytes for |index| through |report|.
  void trackUpload(int32_t index, uint64_t length, const UploadReport& report);

  // Lists the items at |paths| afresh and gives their descriptors, as a file-list answer.
  std::string describe(const std::vector<std::string>& paths);
  // Answers |request| into |response|: the contents, reported through |report|, or a failure.
  void answerFileContents(const proto::FileContentsRequest& request,
                          const UploadReport& report,
                          proto::FileContentsResponse* response);

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  int32_t tracked_index_ = 0;
  uint64_t tracked_bytes_ = 0;
  bool tracking_ = false;
};

}  // namespace common

#endif  // COMMON_LOCAL_FILE_LIST_H
