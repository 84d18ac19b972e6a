#ifndef BASE_IPC_SHARED_MEMORY_FACTORY_PROXY_H
#define BASE_IPC_SHARED_MEMORY_FACTORY_PROXY_H

#include <cstddef>

namespace base {

class SharedMemoryFactory;

// The link from segments back to their factory, detached when the factory ends, so that segments
// may outlive it.
class SharedMemoryFactoryProxy {
 public:
  explicit SharedMemoryFactoryProxy(SharedMemoryFactory* factory);
  ~SharedMemoryFactoryProxy() = default;

  SharedMemoryFactoryProxy(const SharedMemoryFactoryProxy&) = delete;
  SharedMemoryFactoryProxy& operator=(const SharedMemoryFactoryProxy&) = delete;

  void dettach();

  // Reach the factory's delegate while the factory is attached, else do nothing.
  void onSharedMemoryCreate(int id, size_t size);
  void onSharedMemoryDestroy(int id);

 private:
  SharedMemoryFactory* factory_;
};

}  // namespace base

#endif  // BASE_IPC_SHARED_MEMORY_FACTORY_PROXY_H
