#ifndef BASE_IPC_SHARED_MEMORY_FACTORY_H
#define BASE_IPC_SHARED_MEMORY_FACTORY_H

#include <cstddef>
#include <memory>

#include "base/memory/local_shared_ptr.h"

namespace base {

class SharedMemory;
class SharedMemoryFactoryProxy;

// Makes segments for one owner and tells it, through its delegate, when each of them comes into
// being and goes away. The factory, its proxy and its segments belong to one thread.
class SharedMemoryFactory {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;

    virtual void onSharedMemoryCreate(int id, size_t size) = 0;
    virtual void onSharedMemoryDestroy(int id) = 0;
  };

  explicit SharedMemoryFactory(Delegate* delegate);
  // Segments that outlive the factory are then released silently.
  ~SharedMemoryFactory();

  SharedMemoryFactory(const SharedMemoryFactory&) = delete;
  SharedMemoryFactory& operator=(const SharedMemoryFactory&) = delete;

  // A new read-write segment of |size| bytes, or null.
  std::unique_ptr<SharedMemory> create(size_t size);
  // The existing segment of |id|, read-only, or null.
  std::unique_ptr<SharedMemory> open(int id);

 private:
  friend class SharedMemoryFactoryProxy;

  void onSharedMemoryCreate(int id, size_t size);
  void onSharedMemoryDestroy(int id);

  local_shared_ptr<SharedMemoryFactoryProxy> proxy_;
  Delegate* delegate_;
};

}  // namespace base

#endif  // BASE_IPC_SHARED_MEMORY_FACTORY_H
