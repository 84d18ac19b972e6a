#ifndef COMMON_FILE_ENUMERATOR_H
#define COMMON_FILE_ENUMERATOR_H

#include <cstdint>
#include <filesystem>
#include <string>

#include "proto/file_list.h"

namespace common {

// Walks the entries of one folder once, without recursion, in the file system's order ("." and
// ".." left out). A folder that cannot be opened, or a failure part-way through, ends the walk
// with FILE_ERROR_ACCESS_DENIED, so that an unreadable folder never passes for an empty one.
class FileEnumerator {
 public:
  class FileInfo {
   public:
    // Both follow symbolic links.
    bool isDirectory() const;
    // The file's size; all ones for anything that is not a regular file or cannot be read.
    uint64_t size() const;
    std::filesystem::path name() const;
    std::string u8name() const;
    // Whole seconds since 1970-01-01 00:00 UTC; 0 when it cannot be read.
    int64_t lastWriteTime() const;

   private:
    friend class FileEnumerator;
    std::filesystem::directory_entry entry_;
  };

  explicit FileEnumerator(const std::filesystem::path& root_path);
  ~FileEnumerator();

  FileEnumerator(const FileEnumerator&) = delete;
  FileEnumerator& operator=(const FileEnumerator&) = delete;

  bool isAtEnd() const;
  void advance();
  // The current entry; valid while not at the end.
  const FileInfo& fileInfo() const { return file_info_; }
  proto::FileError errorCode() const { return error_code_; }

 private:
  void takeEntry();

  std::filesystem::directory_iterator it_;
  FileInfo file_info_;
  proto::FileError error_code_ = proto::FILE_ERROR_SUCCESS;
};

}  // namespace common

#endif  // COMMON_FILE_ENUMERATOR_H
