/*
 * Maps an existing POSIX shared-memory object read-only and ties the mapping to a C++ object's
 * lifetime. The static open does all the work that can fail; the private constructor only takes
 * over a finished mapping, which the destructor unmaps.
 */
#include "demo/shared_segment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace demo {

// static
std::unique_ptr<SharedSegment> SharedSegment::open(int id,
                                                   uint64_t announced_size,
                                                   std::string* error) {
  const std::string name = "/trevalin_wvn_shm_" + std::to_string(id);
  const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
  if (fd == -1) {
    *error = name + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat info = {};
  // The sign is tested before the cast, which would turn a negative size into a huge one. Checking
  // against the real size keeps readers from running past the object's end.
  if (::fstat(fd, &info) != 0 || info.st_size <= 0 ||
      static_cast<uint64_t>(info.st_size) != announced_size) {
    *error = name + ": its size is not the announced " + std::to_string(announced_size);
    ::close(fd);
    return nullptr;
  }
  const size_t size = static_cast<size_t>(info.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  // The mapping stays valid without the descriptor.
  ::close(fd);
  if (data == MAP_FAILED) {
    *error = name + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<SharedSegment>(new SharedSegment(static_cast<const uint8_t*>(data), size));
}

SharedSegment::~SharedSegment() {
  ::munmap(const_cast<uint8_t*>(data_), size_);
}

}  // namespace demo
