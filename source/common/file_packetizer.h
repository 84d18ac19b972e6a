#ifndef COMMON_FILE_PACKETIZER_H
#define COMMON_FILE_PACKETIZER_H

#include <cstdint>
#include <filesystem>
#include <memory>

#include "proto/file_transfer.h"

namespace common {

// Reads one local file and cuts it into packets of at most 512 KiB on request.
class FilePacketizer {
 public:
  ~FilePacketizer();

  FilePacketizer(const FilePacketizer&) = delete;
  FilePacketizer& operator=(const FilePacketizer&) = delete;

  // Nothing when the file cannot be opened for reading or is a FIFO (which would block).
  static std::unique_ptr<FilePacketizer> create(const std::filesystem::path& file_path);

  // The next packet, or with CANCEL the closing empty LAST_PACKET. Nothing when reading fails.
  std::unique_ptr<proto::FilePacket> readNextPacket(const proto::FilePacketRequest& request);

 private:
  FilePacketizer(int fd, uint64_t file_size);

  int fd_;
  uint64_t file_size_;
  uint64_t left_size_;
};

}  // namespace common

#endif  // COMMON_FILE_PACKETIZER_H
