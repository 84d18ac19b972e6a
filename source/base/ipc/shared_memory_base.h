#ifndef BASE_IPC_SHARED_MEMORY_BASE_H
#define BASE_IPC_SHARED_MEMORY_BASE_H

#include <unistd.h>

#include <cstdint>
#include <utility>

namespace base {

// One named shared-memory segment, mapped into this process.
class SharedMemoryBase {
 public:
  enum Mode : int32_t {
    READ_ONLY = 0,
    READ_WRITE = 1,
  };

  using PlatformHandle = int;

  // Owns a descriptor and closes it when it ends.
  class ScopedPlatformHandle {
   public:
    ScopedPlatformHandle() = default;
    explicit ScopedPlatformHandle(PlatformHandle handle) : handle_(handle) {}
    ~ScopedPlatformHandle() { reset(); }

    ScopedPlatformHandle(ScopedPlatformHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, kInvalid)) {}
    ScopedPlatformHandle& operator=(ScopedPlatformHandle&& other) noexcept {
      if (this != &other)
        reset(std::exchange(other.handle_, kInvalid));
      return *this;
    }

    ScopedPlatformHandle(const ScopedPlatformHandle&) = delete;
    ScopedPlatformHandle& operator=(const ScopedPlatformHandle&) = delete;

    PlatformHandle get() const { return handle_; }
    bool isValid() const { return handle_ != kInvalid; }
    PlatformHandle release() { return std::exchange(handle_, kInvalid); }
    void reset(PlatformHandle handle = kInvalid) {
      PlatformHandle old = std::exchange(handle_, handle);
      if (old != kInvalid)
        ::close(old);
    }

   private:
    static constexpr PlatformHandle kInvalid = -1;
    PlatformHandle handle_ = kInvalid;
  };

  virtual ~SharedMemoryBase() = default;

  // Start of the mapping.
  virtual void* data() = 0;
  // Descriptor of the open segment.
  virtual PlatformHandle handle() const = 0;
  // The number in the segment's name.
  virtual int id() const = 0;
};

}  // namespace base

#endif  // BASE_IPC_SHARED_MEMORY_BASE_H
