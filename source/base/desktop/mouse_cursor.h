#ifndef BASE_DESKTOP_MOUSE_CURSOR_H
#define BASE_DESKTOP_MOUSE_CURSOR_H

#include <cstdint>

#include "base/desktop/point.h"
#include "base/desktop/size.h"
#include "base/memory/byte_array.h"

namespace base {

// A cursor image: width × height pixels of 4 bytes, rows without padding, with its hotspot and
// dots per inch.
class MouseCursor {
 public:
  MouseCursor(ByteArray&& image, const Size& size, const Point& hotspot, const Point& dpi);
  MouseCursor(MouseCursor&& other) noexcept;
  MouseCursor& operator=(MouseCursor&& other) noexcept;
  ~MouseCursor() = default;

  MouseCursor(const MouseCursor&) = delete;
  MouseCursor& operator=(const MouseCursor&) = delete;

  const ByteArray& image() const { return image_; }
  const Size& size() const { return size_; }
  int32_t width() const { return size_.width(); }
  int32_t height() const { return size_.height(); }
  const Point& hotSpot() const { return hotspot_; }
  const Point& dpi() const { return dpi_; }

  int stride() const;
  bool equals(const MouseCursor& other) const;

 private:
  ByteArray image_;
  Size size_;
  Point hotspot_;
  Point dpi_;
};

}  // namespace base

#endif  // BASE_DESKTOP_MOUSE_CURSOR_H
