#ifndef BASE_DESKTOP_SHARED_MEMORY_FRAME_H
#define BASE_DESKTOP_SHARED_MEMORY_FRAME_H

#include <memory>

#include "base/desktop/frame.h"

namespace base {

class SharedMemoryFactory;

// A frame whose pixels live in a named shared-memory segment that it owns, so that another
// process can read them. Destroying the frame destroys the segment, which its factory reports.
class SharedMemoryFrame final : public Frame {
 public:
  ~SharedMemoryFrame() override;

  // A new zero-filled read-write segment of calcMemorySize bytes, reported to the factory's
  // delegate before this returns; null when none can be made.
  static std::unique_ptr<SharedMemoryFrame> create(const Size& size,
                                                   const PixelFormat& format,
                                                   SharedMemoryFactory* factory);
  // The existing segment |id|, read-only; null when it cannot be opened.
  static std::unique_ptr<SharedMemoryFrame> open(const Size& size,
                                                 const PixelFormat& format,
                                                 int id,
                                                 SharedMemoryFactory* factory);
  // Takes over |shared_memory|, which holds at least calcMemorySize bytes.
  static std::unique_ptr<SharedMemoryFrame> attach(const Size& size,
                                                   const PixelFormat& format,
                                                   std::unique_ptr<SharedMemoryBase> shared_memory);

 private:
  SharedMemoryFrame(const Size& size,
                    const PixelFormat& format,
                    std::unique_ptr<SharedMemoryBase> shared_memory);

  std::unique_ptr<SharedMemoryBase> owned_shared_memory_;
};

}  // namespace base

#endif  // BASE_DESKTOP_SHARED_MEMORY_FRAME_H
