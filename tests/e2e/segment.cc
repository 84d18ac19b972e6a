/*
 * Opens the POSIX shared-memory object of one id for reading only, records its size and permission
 * bits, and holds descriptor and mapping until destruction; ok() has to be true before rgb() reads
 * a pixel.
 */
#include "tests/e2e/segment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace e2e {

Segment::Segment(int id) {
  const std::string name = "/trevalin_wvn_shm_" + std::to_string(id);
  fd_ = ::shm_open(name.c_str(), O_RDONLY, 0);
  if (fd_ == -1) {
    error_ = errno;
    return;
  }
  struct stat info = {};
  if (::fstat(fd_, &info) != 0)
    return;
  size_ = static_cast<size_t>(info.st_size);
  mode_ = info.st_mode & 0777;
  void* data = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
  if (data != MAP_FAILED)
    data_ = static_cast<const uint8_t*>(data);
}

Segment::~Segment() {
  if (data_)
    ::munmap(const_cast<uint8_t*>(data_), size_);
  if (fd_ != -1)
    ::close(fd_);
}

uint32_t Segment::rgb(int x, int y, int stride) const {
  uint32_t pixel = 0;
  // The offset is computed in 64 bits: pixel (2, 1) at a stride of 40 lies at 40 + 8 = 48.
  std::memcpy(&pixel, data_ + int64_t{y} * stride + int64_t{x} * 4, 4);
  return pixel & 0x00ffffff;
}

}  // namespace e2e
