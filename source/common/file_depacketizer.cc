#include "common/file_depacketizer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "base/logging.h"
#include "base/rand_util.h"

namespace common {

namespace {

constexpr int kTemporaryAttempts = 100;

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

// Creates a hidden sibling of |file_path| under a new random name, with the rights of any new
// file, so that the umask applies without being read or changed.
int createTemporary(const std::filesystem::path& file_path, std::filesystem::path* temp_path) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    unsigned char random[6];
    base::randBytes(random, sizeof(random));
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "." + a temporary string.
    std::string name = ".";
    name += file_path.filename().string();
    name += '.';
    for (const unsigned char byte : random)
      name += kLetters[byte % (sizeof(kLetters) - 1)];
    std::filesystem::path path = file_path.parent_path() / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *temp_path = std::move(path);
      return fd;
    }
    if (errno != EEXIST)
      return -1;
  }
  return -1;
}

}  // namespace

FileDepacketizer::FileDepacketizer(std::filesystem::path file_path,
                                   std::filesystem::path temp_path,
                                   int fd)
    : file_path_(std::move(file_path)), temp_path_(std::move(temp_path)), fd_(fd) {
  struct stat info;
  if (::fstat(fd_, &info) == 0) {
    device_ = static_cast<uint64_t>(info.st_dev);
    inode_ = static_cast<uint64_t>(info.st_ino);
  }
}

FileDepacketizer::~FileDepacketizer() {
  if (fd_ < 0)
    return;
  ::close(fd_);
  deleteWritten();
}

const std::filesystem::path& FileDepacketizer::writtenPath() const {
  return temp_path_.empty() ? file_path_ : temp_path_;
}

void FileDepacketizer::deleteWritten() const {
  // Renamed away and replaced by another entry: that entry is not ours to delete.
  struct stat info;
  const std::filesystem::path& written = writtenPath();
  if (::lstat(written.c_str(), &info) != 0 || static_cast<uint64_t>(info.st_dev) != device_ ||
      static_cast<uint64_t>(info.st_ino) != inode_) {
    return;
  }
  ::unlink(written.c_str());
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
  std::filesystem::path temp_path;
  const int fd = createTemporary(file_path, &temp_path);
  if (fd < 0)
    return nullptr;
  return std::unique_ptr<FileDepacketizer>(
      new FileDepacketizer(file_path, std::move(temp_path), fd));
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
  if (!temp_path_.empty()) {
    // A replaced regular file keeps its rights (set-id bits aside); anything else leaves the
    // rights of a new file.
    struct stat info;
    if (::lstat(file_path_.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      ::fchmod(fd_, info.st_mode & 0777);
  }
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (closed && (temp_path_.empty() || ::rename(temp_path_.c_str(), file_path_.c_str()) == 0))
    return true;
  LOG(LS_WARNING) << "Unable to write file";
  deleteWritten();
  return false;
}

}  // namespace common
