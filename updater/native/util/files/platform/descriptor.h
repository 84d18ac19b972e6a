#ifndef UPDATER_NATIVE_UTIL_FILES_PLATFORM_DESCRIPTOR_H_
#define UPDATER_NATIVE_UTIL_FILES_PLATFORM_DESCRIPTOR_H_

#include <fcntl.h>

#include <cstddef>

namespace com::quorvex::native::util::files::platform {

// An open file descriptor, closed when the object goes. close() reports what the system says:
// a write that could not reach the disk shows there.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  bool close();

 private:
  int fd_;
};

// open(2) for reading of what must be a regular file (a link to one counts). A FIFO opened
// without O_NONBLOCK would wait for a writer for ever, so the file is opened with it, checked by
// fstat and only then switched back to blocking reads. Anything that is not a regular file is
// closed again: -1, errno EISDIR for a folder and EINVAL for the rest.
int openRegularForReading(const char* path, int flags = O_CLOEXEC);

enum class CopyResult { kDone, kReadFailed, kWriteFailed };

// Copies everything `in` still holds to `out`, retrying interrupted calls; errno tells why a
// copy failed.
CopyResult copyContent(int in, int out);

// Writes all `size` bytes, retrying interrupted and short writes.
bool writeAll(int fd, const char* data, size_t size);

}  // namespace com::quorvex::native::util::files::platform

#endif  // UPDATER_NATIVE_UTIL_FILES_PLATFORM_DESCRIPTOR_H_
