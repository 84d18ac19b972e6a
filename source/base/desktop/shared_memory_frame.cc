/*
 * Makes frames whose pixels lie in a shared memory segment. create and open obtain the segment
 * from the factory and log an error if there is none; both then pass it to attach, the one place
 * that calls the constructor. The frame owns the segment from there on.
 */
#include "base/desktop/shared_memory_frame.h"

#include <limits>
#include <utility>

#include "base/ipc/shared_memory.h"
#include "base/ipc/shared_memory_factory.h"
#include "base/logging.h"

namespace base {

// Needs a non-null segment, which attach checks. The base class is initialised before the member,
// so data() and get() are read before the pointer is moved away. Rows are packed: 16 pixels of 4
// bytes give a stride of 64.
SharedMemoryFrame::SharedMemoryFrame(const Size& size,
                                     const PixelFormat& format,
                                     std::unique_ptr<SharedMemoryBase> shared_memory)
    : Frame(size,
            format,
            format.bytesPerPixel() * size.width(),
            static_cast<uint8_t*>(shared_memory->data()),
            shared_memory.get()),
      owned_shared_memory_(std::move(shared_memory)) {}

SharedMemoryFrame::~SharedMemoryFrame() = default;

// static
std::unique_ptr<SharedMemoryFrame> SharedMemoryFrame::create(const Size& size,
                                                             const PixelFormat& format,
                                                             SharedMemoryFactory* factory) {
  const uint64_t buffer_size = calcMemorySize(size, format.bytesPerPixel());
  std::unique_ptr<SharedMemory> shared_memory;
  // The size is computed in 64 bits. If it does not fit size_t, the pointer stays null and the
  // error path below handles it.
  if (buffer_size <= std::numeric_limits<size_t>::max())
    shared_memory = factory->create(static_cast<size_t>(buffer_size));
  if (!shared_memory) {
    LOG(LS_ERROR) << "SharedMemoryFactory::create failed for size: " << buffer_size;
    return nullptr;
  }
  return attach(size, format, std::move(shared_memory));
}

// static
std::unique_ptr<SharedMemoryFrame> SharedMemoryFrame::open(const Size& size,
                                                           const PixelFormat& format,
                                                           int id,
                                                           SharedMemoryFactory* factory) {
  std::unique_ptr<SharedMemory> shared_memory = factory->open(id);
  if (!shared_memory) {
    LOG(LS_ERROR) << "SharedMemoryFactory::open failed for id: " << id;
    return nullptr;
  }
  return attach(size, format, std::move(shared_memory));
}

// static
std::unique_ptr<SharedMemoryFrame> SharedMemoryFrame::attach(
    const Size& size,
    const PixelFormat& format,
    std::unique_ptr<SharedMemoryBase> shared_memory) {
  if (!shared_memory)
    return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<SharedMemoryFrame>(
      new SharedMemoryFrame(size, format, std::move(shared_memory)));
}

}  // namespace base
