#include "updater/native/util/files/platform/descriptor.h"

#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace com::quorvex::native::util::files::platform {

namespace {

constexpr size_t kCopyBlock = 65536;

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool Descriptor::close() {
  return ::close(std::exchange(fd_, -1)) == 0;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

CopyResult copyContent(int in, int out) {
  std::vector<char> buffer(kCopyBlock);
  while (true) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return CopyResult::kReadFailed;
    }
    if (n == 0) {
      return CopyResult::kDone;
    }
    if (!writeAll(out, buffer.data(), static_cast<size_t>(n))) {
      return CopyResult::kWriteFailed;
    }
  }
}

}  // namespace com::quorvex::native::util::files::platform
