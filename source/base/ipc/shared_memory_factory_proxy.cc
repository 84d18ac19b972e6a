/*
 * Relays segment notices to the factory until dettach() clears the pointer; later notices are
 * dropped, so a segment that ends late never calls a destroyed factory.
 */
#include "base/ipc/shared_memory_factory_proxy.h"

#include "base/ipc/shared_memory_factory.h"

namespace base {

SharedMemoryFactoryProxy::SharedMemoryFactoryProxy(SharedMemoryFactory* factory)
    : factory_(factory) {}

void SharedMemoryFactoryProxy::dettach() {
  factory_ = nullptr;
}

void SharedMemoryFactoryProxy::onSharedMemoryCreate(int id, size_t size) {
  if (factory_)
    factory_->onSharedMemoryCreate(id, size);
}

void SharedMemoryFactoryProxy::onSharedMemoryDestroy(int id) {
  if (factory_)
    factory_->onSharedMemoryDestroy(id);
}

}  // namespace base
