#ifndef BASE_IPC_SHARED_MEMORY_H
#define BASE_IPC_SHARED_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/ipc/shared_memory_base.h"
#include "base/memory/local_shared_ptr.h"

namespace base {

class SharedMemoryFactoryProxy;

// A POSIX shared-memory segment named "/trevalin_wvn_shm_<id>", mapped shared. Creation and
// destruction are reported to the factory's delegate through |proxy| while the factory exists.
// Belongs to one thread, like its factory.
class SharedMemory final : public SharedMemoryBase {
 public:
  // Takes over |data| and |descriptor| and reports the creation. |size| is the requested size, 0
  // for an opened segment; the mapping is then taken to span the whole segment as it is now.
  SharedMemory(int id,
               void* data,
               size_t size,
               ScopedPlatformHandle&& descriptor,
               local_shared_ptr<SharedMemoryFactoryProxy> proxy);
  // Reports the destruction, unmaps, removes the name and closes the descriptor.
  ~SharedMemory() override;

  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // A new, zero-filled segment of |size| bytes under a name that did not exist before (mode 0600),
  // or null.
  static std::unique_ptr<SharedMemory> create(Mode mode,
                                              size_t size,
                                              local_shared_ptr<SharedMemoryFactoryProxy> proxy);
  // Reserves the memory of a new segment of |size| bytes: 0 or an errno value, as posix_fallocate
  // returns. Tests put in one that fails as a machine without that much memory would; null puts
  // the real one back.
  using ReserveFunction = int (*)(int descriptor, size_t size);
  static void setReserveFunctionForTesting(ReserveFunction function);

  // Maps the whole existing segment of |id|, or null.
  static std::unique_ptr<SharedMemory> open(Mode mode,
                                            int id,
                                            local_shared_ptr<SharedMemoryFactoryProxy> proxy);

  // SharedMemoryBase.
  void* data() override { return data_; }
  PlatformHandle handle() const override { return descriptor_.get(); }
  int id() const override { return id_; }

 private:
  SharedMemory(int id,
               void* data,
               size_t size,
               size_t mapped_size,
               ScopedPlatformHandle&& descriptor,
               local_shared_ptr<SharedMemoryFactoryProxy> proxy);

  local_shared_ptr<SharedMemoryFactoryProxy> proxy_;
  ScopedPlatformHandle descriptor_;
  uint64_t size_;
  void* data_;
  int id_;
  // What was mapped, which is what gets unmapped: the segment may have been resized since.
  size_t mapped_size_;
};

}  // namespace base

#endif  // BASE_IPC_SHARED_MEMORY_H
