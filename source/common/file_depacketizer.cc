#include "common/file_depacketizer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "base/logging.h"

namespace common {

namespace {

bool writeExactly(int fd, const char* data, uint64_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t done = ::pwrite(fd, data, size, static_cast<off_t>(offset));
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

FileDepacketizer::FileDepacketizer(std::filesystem::path file_path,
                                   std::filesystem::path temp_path,
                                   int fd)
    : file_path_(std::move(file_path)), temp_path_(std::move(temp_path)), fd_(fd) {}

FileDepacketizer::~FileDepacketizer() {
  if (fd_ < 0)
    return;
  ::close(fd_);
  ::unlink(temp_path_.empty() ? file_path_.c_str() : temp_path_.c_str());
}

// static
std::unique_ptr<FileDepacketizer> FileDepacketizer::create(const std::filesystem::path& file_path,
                                                           bool overwrite) {
  if (!overwrite) {
    const int fd = ::open(file_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
      return nullptr;
    return std::unique_ptr<FileDepacketizer>(new FileDepacketizer(file_path, {}, fd));
  }

  struct stat info;
  if (::lstat(file_path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
      return nullptr;
  } else if (errno != ENOENT) {
    return nullptr;
  }

  if (!file_path.has_filename())
    return nullptr;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "." + a temporary string.
  std::string name = ".";
  name += file_path.filename().string();
  name += ".XXXXXX";
  std::string pattern = (file_path.parent_path() / name).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  return std::unique_ptr<FileDepacketizer>(new FileDepacketizer(file_path, pattern, fd));
}

bool FileDepacketizer::writeNextPacket(const proto::FilePacket& packet) {
  const std::string& data = packet.data();
  const uint64_t size = data.size();
  const bool last = packet.flags() & proto::FilePacket::LAST_PACKET;

  if (size == 0) {
    if (!last) {
      LOG(LS_WARNING) << "Wrong packet size";
      return false;
    }
    if (packet.flags() & proto::FilePacket::FIRST_PACKET) {
      file_size_ = 0;
      return complete();
    }
    // The end of a cancelled file: left open, so that it is deleted with this object.
    return true;
  }

  if (packet.flags() & proto::FilePacket::FIRST_PACKET) {
    file_size_ = packet.file_size();
    left_size_ = packet.file_size();
  }

  // The write position comes from the sender's figures; more data than announced would place
  // it outside the announced file.
  if (fd_ < 0 || size > left_size_ ||
      !writeExactly(fd_, data.data(), size, file_size_ - left_size_)) {
    LOG(LS_WARNING) << "Unable to write file";
    return false;
  }
  left_size_ -= size;

  if (last) {
    file_size_ = 0;
    return complete();
  }
  return true;
}

bool FileDepacketizer::complete() {
  if (fd_ < 0)
    return true;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  const char* written = temp_path_.empty() ? file_path_.c_str() : temp_path_.c_str();
  if (closed && (temp_path_.empty() || ::rename(written, file_path_.c_str()) == 0))
    return true;
  LOG(LS_WARNING) << "Unable to write file";
  ::unlink(written);
  return false;
}

}  // namespace common
