#ifndef BASE_DESKTOP_FRAME_ALIGNED_H
#define BASE_DESKTOP_FRAME_ALIGNED_H

#include <cstddef>
#include <memory>

#include "base/desktop/frame.h"

namespace base {

// A frame in aligned heap memory that it owns. The memory is not cleared.
class FrameAligned final : public Frame {
 public:
  ~FrameAligned() override;

  // Null when the memory cannot be had; |alignment| is a power of two of at least the size of a
  // pointer.
  static std::unique_ptr<FrameAligned> create(const Size& size,
                                              const PixelFormat& format,
                                              size_t alignment);

 private:
  FrameAligned(const Size& size, const PixelFormat& format, int stride, uint8_t* data);
};

}  // namespace base

#endif  // BASE_DESKTOP_FRAME_ALIGNED_H
