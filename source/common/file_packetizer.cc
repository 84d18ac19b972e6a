/*
 * Serves a file as a series of packets, one per readNextPacket() call. create() opens the file and
 * fixes its size; from then on file_size_ - left_size_ is the read position, and each packet
 * lowers left_size_. The packet that brings it to 0 closes the descriptor and carries LAST_PACKET.
 * A cancel only yields the closing packet and leaves the descriptor to the destructor.
 */
#include "common/file_packetizer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/logging.h"
#include "proto/wire_limits.h"

namespace common {

namespace {

// Reads exactly |size| bytes from |offset|; false on an error or an early end of the file.
bool readExactly(int fd, char* data, uint64_t size, uint64_t offset) {
  // pread() may return less than asked for, so the loop continues where it stopped. A size of 0
  // succeeds without reading, as an empty file needs.
  while (size > 0) {
    const ssize_t done = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0)
      return false;
    data += done;
    size -= static_cast<uint64_t>(done);
    offset += static_cast<uint64_t>(done);
  }
  return true;
}

}  // namespace

FilePacketizer::FilePacketizer(int fd, uint64_t file_size)
    : fd_(fd), file_size_(file_size), left_size_(file_size) {}

FilePacketizer::~FilePacketizer() {
  if (fd_ >= 0)
    ::close(fd_);
}

// static
std::unique_ptr<FilePacketizer> FilePacketizer::create(const std::filesystem::path& file_path) {
  // Non-blocking, so that opening a FIFO returns at once and the check below refuses it.
  const int fd = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return nullptr;

  // A folder opens for reading too, but has no contents to send.
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0)
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  // The end offset becomes the announced size, so data appended later is not sent. Anything that
  // cannot seek is refused.
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FilePacketizer>(new FilePacketizer(fd, static_cast<uint64_t>(end)));
}

std::unique_ptr<proto::FilePacket> FilePacketizer::readNextPacket(
    const proto::FilePacketRequest& request) {
  auto packet = std::make_unique<proto::FilePacket>();

  if (request.flags() & proto::FilePacketRequest::CANCEL) {
    packet->set_flags(proto::FilePacket::LAST_PACKET);
    return packet;
  }

  // A file of 1500000 bytes gives packets of 524288, 524288 and 451424 bytes.
  const uint64_t packet_size = std::min<uint64_t>(left_size_, proto::kMaxFilePacketSize);
  std::string* data = packet->mutable_data();
  data->resize(packet_size);

  if (fd_ < 0 || !readExactly(fd_, data->data(), packet_size, file_size_ - left_size_)) {
    LOG(LS_WARNING) << "Unable to read file";
    return nullptr;
  }

  uint32_t flags = proto::FilePacket::NO_FLAGS;
  // The two are equal only until data has been taken, so the size is announced once.
  if (left_size_ == file_size_) {
    flags |= proto::FilePacket::FIRST_PACKET;
    packet->set_file_size(file_size_);
  }

  left_size_ -= packet_size;
  if (left_size_ == 0) {
    file_size_ = 0;
    ::close(fd_);
    // A further plain request now fails instead of using a closed descriptor, and the destructor
    // does not close it again.
    fd_ = -1;
    flags |= proto::FilePacket::LAST_PACKET;
  }

  packet->set_flags(flags);
  return packet;
}

}  // namespace common
