/*
 * Addresses and copies pixels in a memory block that it is handed and does not free, turning
 * positions into byte offsets by row stride and pixel size.
 */
#include "base/desktop/frame.h"

#include <cstring>

namespace base {

namespace {

// Slack in pixels added to each dimension of an owning frame's memory.
constexpr int64_t kSlack = 256;

}  // namespace

Frame::Frame(const Size& size,
             const PixelFormat& format,
             int stride,
             uint8_t* data,
             SharedMemoryBase* shared_memory)
    : data_(data), shared_memory_(shared_memory), size_(size), format_(format), stride_(stride) {}

Frame::~Frame() = default;

// static
uint64_t Frame::calcMemorySize(const Size& size, int bytes_per_pixel) {
  // The product starts in 64 bits, so large sizes do not wrap at 32: 1 x 1 pixels of 4 bytes give
  // 4 * 257 * 257 = 264196.
  return static_cast<uint64_t>(int64_t{bytes_per_pixel} * (size.width() + kSlack) *
                               (size.height() + kSlack));
}

uint8_t* Frame::frameDataAtPos(int32_t x, int32_t y) const {
  // With 66-byte rows of 2-byte pixels, (3, 2) lies at 2 * 66 + 3 * 2 = 138. The position is not
  // checked and must lie within the block.
  return data_ + int64_t{y} * stride_ + int64_t{x} * format_.bytesPerPixel();
}

void Frame::copyPixelsFrom(const uint8_t* source, int source_stride, const Rect& dest_rect) {
  const size_t row_size = static_cast<size_t>(int64_t{dest_rect.width()} * format_.bytesPerPixel());
  uint8_t* target = frameDataAtPos(dest_rect.topLeft());
  // Source and target advance by their own strides, as their rows may be spaced differently;
  // bottom is exclusive.
  for (int32_t y = dest_rect.top(); y < dest_rect.bottom(); ++y) {
    std::memcpy(target, source, row_size);
    source += source_stride;
    target += stride_;
  }
}

void Frame::copyPixelsFrom(const Frame& source, const Point& source_pos, const Rect& dest_rect) {
  copyPixelsFrom(source.frameDataAtPos(source_pos), source.stride(), dest_rect);
}

void Frame::copyFrameInfoFrom(const Frame& other) {
  updated_region_ = other.updated_region_;
  capture_time_ = other.capture_time_;
  sequence_number_ = other.sequence_number_;
  dpi_ = other.dpi_;
}

bool Frame::contains(int32_t x, int32_t y) const {
  return x >= 0 && x < size_.width() && y >= 0 && y < size_.height();
}

}  // namespace base
