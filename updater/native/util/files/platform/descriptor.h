#ifndef UPDATER_NATIVE_UTIL_FILES_PLATFORM_DESCRIPTOR_H_
#define UPDATER_NATIVE_UTIL_FILES_PLATFORM_DESCRIPTOR_H_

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

enum class CopyResult { kDone, kReadFailed, kWriteFailed };

// Copies everything `in` still holds to `out`, retrying interrupted calls; errno tells why a
// copy failed.
CopyResult copyContent(int in, int out);

// Writes all `size` bytes, retrying interrupted and short writes.
bool writeAll(int fd, const char* data, size_t size);

}  // namespace com::quorvex::native::util::files::platform

#endif  // UPDATER_NATIVE_UTIL_FILES_PLATFORM_DESCRIPTOR_H_
