#ifndef BASE_DESKTOP_FRAME_H
#define BASE_DESKTOP_FRAME_H

#include <cstdint>

#include "base/desktop/pixel_format.h"
#include "base/desktop/point.h"
#include "base/desktop/rect.h"
#include "base/desktop/region.h"
#include "base/desktop/size.h"

namespace base {

class SharedMemoryBase;

// A block of pixels: size, format and row stride over memory that a subclass owns. Size, format
// and stride never change; offsets into the pixels are computed in 64 bits.
class Frame {
 public:
  virtual ~Frame();

  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // What an owning frame reserves: the image with 256 pixels of slack in each dimension.
  static uint64_t calcMemorySize(const Size& size, int bytes_per_pixel);

  uint8_t* frameData() const { return data_; }
  const Size& size() const { return size_; }
  const PixelFormat& format() const { return format_; }
  int stride() const { return stride_; }
  // The segment that holds the pixels; null for heap frames.
  SharedMemoryBase* sharedMemory() const { return shared_memory_; }
  const Region& updatedRegion() const { return updated_region_; }
  Region* mutableUpdatedRegion() { return &updated_region_; }

  int64_t captureTime() const { return capture_time_; }
  void setCaptureTime(int64_t value) { capture_time_ = value; }
  int64_t sequenceNumber() const { return sequence_number_; }
  void setSequenceNumber(int64_t value) { sequence_number_ = value; }
  uint32_t dpi() const { return dpi_; }
  void setDpi(uint32_t value) { dpi_ = value; }

  uint8_t* frameDataAtPos(const Point& pos) const { return frameDataAtPos(pos.x(), pos.y()); }
  uint8_t* frameDataAtPos(int32_t x, int32_t y) const;

  // Copies the rows of |dest_rect| from consecutive rows of |source| |source_stride| bytes apart.
  void copyPixelsFrom(const uint8_t* source, int source_stride, const Rect& dest_rect);
  // The same from |source| starting at |source_pos|; rows are as long as this frame's pixels.
  void copyPixelsFrom(const Frame& source, const Point& source_pos, const Rect& dest_rect);

  // The updated region and the capture information.
  void copyFrameInfoFrom(const Frame& other);

  bool contains(int32_t x, int32_t y) const;

 protected:
  Frame(const Size& size,
        const PixelFormat& format,
        int stride,
        uint8_t* data,
        SharedMemoryBase* shared_memory);

 private:
  uint8_t* const data_;
  SharedMemoryBase* const shared_memory_;
  const Size size_;
  const PixelFormat format_;
  const int stride_;
  Region updated_region_;
  // When the host captured the picture and its place in the stream, and the host's dots per inch;
  // carried along with the picture, set by nothing in the client.
  int64_t capture_time_ = 0;
  int64_t sequence_number_ = 0;
  uint32_t dpi_ = 0;
};

}  // namespace base

#endif  // BASE_DESKTOP_FRAME_H
