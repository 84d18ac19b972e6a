/*
 * Allocates aligned heap memory for a frame after checking its size, and frees it when the frame
 * is destroyed.
 */
#include "base/desktop/frame_aligned.h"

#include <stdlib.h>

#include <limits>

#include "base/logging.h"

namespace base {

FrameAligned::FrameAligned(const Size& size, const PixelFormat& format, int stride, uint8_t* data)
    : Frame(size, format, stride, data, nullptr) {}

FrameAligned::~FrameAligned() {
  // free is the counterpart of posix_memalign; the base part still exists here, so frameData is
  // valid.
  free(frameData());
}

// static
std::unique_ptr<FrameAligned> FrameAligned::create(const Size& size,
                                                   const PixelFormat& format,
                                                   size_t alignment) {
  // Rows are packed without padding; only the start of the block is aligned. 64 bits let the int
  // range be checked before the cast below.
  const int64_t stride = int64_t{format.bytesPerPixel()} * size.width();
  const uint64_t memory_size = calcMemorySize(size, format.bytesPerPixel());
  if (size.width() < 0 || size.height() < 0 || stride > std::numeric_limits<int>::max() ||
      memory_size > std::numeric_limits<size_t>::max()) {
    LOG(LS_ERROR) << "Invalid frame size: " << size;
    return nullptr;
  }

  // The size comes from the host: a failure is reported, never fatal.
  void* data = nullptr;
  if (posix_memalign(&data, alignment, static_cast<size_t>(memory_size)) != 0) {
    LOG(LS_ERROR) << "Unable to allocate " << memory_size << " bytes for a frame of " << size;
    return nullptr;
  }
  // The constructor is private, so make_unique cannot call it.
  return std::unique_ptr<FrameAligned>(
      new FrameAligned(size, format, static_cast<int>(stride), static_cast<uint8_t*>(data)));
}

}  // namespace base
