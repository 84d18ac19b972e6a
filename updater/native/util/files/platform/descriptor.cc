/*
 * Handles raw file descriptors: opening, reading, writing and closing. openRegularForReading()
 * returns a bare descriptor that the caller has to close, while copyContent() reads block by
 * block, passes each block to writeAll() and closes neither end.
 */
#include "updater/native/util/files/platform/descriptor.h"

#include <sys/stat.h>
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
  // fd_ is -1 before the result is known, so the destructor does not close the number again, even
  // after a failure.
  return ::close(std::exchange(fd_, -1)) == 0;
}

int openRegularForReading(const char* path, int flags) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | flags);
  if (fd < 0) {
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    // Set after close(), which may change errno itself.
    errno = err;
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  // Clears this one flag and keeps the other status flags.
  if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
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
    // After a short write of 60 out of 100 bytes, the next round starts at byte 60 with 40 to go.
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
