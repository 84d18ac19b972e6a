/*
 * Hands create and open calls to SharedMemory together with one shared proxy, and passes the
 * notices that come back through that proxy to the delegate, if there is one.
 */
#include "base/ipc/shared_memory_factory.h"

#include "base/ipc/shared_memory.h"
#include "base/ipc/shared_memory_factory_proxy.h"

namespace base {

SharedMemoryFactory::SharedMemoryFactory(Delegate* delegate)
    : proxy_(make_local_shared<SharedMemoryFactoryProxy>(this)), delegate_(delegate) {}

SharedMemoryFactory::~SharedMemoryFactory() {
  // Segments may still hold the proxy, so its pointer to this factory must be cleared before this
  // reference is dropped.
  proxy_->dettach();
  proxy_.reset();
}

std::unique_ptr<SharedMemory> SharedMemoryFactory::create(size_t size) {
  return SharedMemory::create(SharedMemory::READ_WRITE, size, proxy_);
}

std::unique_ptr<SharedMemory> SharedMemoryFactory::open(int id) {
  return SharedMemory::open(SharedMemory::READ_ONLY, id, proxy_);
}

void SharedMemoryFactory::onSharedMemoryCreate(int id, size_t size) {
  if (delegate_)
    delegate_->onSharedMemoryCreate(id, size);
}

void SharedMemoryFactory::onSharedMemoryDestroy(int id) {
  if (delegate_)
    delegate_->onSharedMemoryDestroy(id);
}

}  // namespace base
