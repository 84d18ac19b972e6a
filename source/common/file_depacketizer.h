#ifndef COMMON_FILE_DEPACKETIZER_H
#define COMMON_FILE_DEPACKETIZER_H

#include <cstdint>
#include <filesystem>
#include <memory>

#include "proto/file_transfer.h"

namespace common {

// Writes received packets into one local file. Destroyed before the file is complete, it deletes
// what it wrote, so an interrupted transfer leaves nothing behind.
//
// Without overwrite the file is created new (an existing entry, a dangling link included, makes
// create() fail). With overwrite the packets go into a hidden temporary file beside the target
// (0600), which replaces the target only once the last packet has been written: the user's
// original survives a cancel, a write error or a lost host, and a link at the target is replaced
// rather than written through.
class FileDepacketizer {
 public:
  ~FileDepacketizer();

  FileDepacketizer(const FileDepacketizer&) = delete;
  FileDepacketizer& operator=(const FileDepacketizer&) = delete;

  // Nothing when the file cannot be created, or with overwrite when the target exists and is
  // neither a regular file nor a link (a FIFO would block, a folder cannot be replaced).
  static std::unique_ptr<FileDepacketizer> create(const std::filesystem::path& file_path,
                                                  bool overwrite);

  // False when the packet cannot be taken ("Unable to write file", "Wrong packet size").
  bool writeNextPacket(const proto::FilePacket& packet);

 private:
  FileDepacketizer(std::filesystem::path file_path, std::filesystem::path temp_path, int fd);

  // Closes the file and puts it in place; false when that fails.
  bool complete();
  // The path the packets are written to.
  const std::filesystem::path& writtenPath() const;
  // Deletes the written path if it still names the file that was opened.
  void deleteWritten() const;

  const std::filesystem::path file_path_;
  // Empty when the packets go straight into |file_path_|.
  const std::filesystem::path temp_path_;
  int fd_;
  // The identity of the opened file; both 0 when it could not be read.
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  uint64_t file_size_ = 0;
  uint64_t left_size_ = 0;
};

}  // namespace common

#endif  // COMMON_FILE_DEPACKETIZER_H
