/*
 * Holds a cursor image with its size, hotspot and dpi, and moves and compares these as one value.
 */
#include "base/desktop/mouse_cursor.h"

#include <utility>

namespace base {

MouseCursor::MouseCursor(ByteArray&& image,
                         const Size& size,
                         const Point& hotspot,
                         const Point& dpi)
    : image_(std::move(image)), size_(size), hotspot_(hotspot), dpi_(dpi) {}

MouseCursor::MouseCursor(MouseCursor&& other) noexcept {
  *this = std::move(other);
}

MouseCursor& MouseCursor::operator=(MouseCursor&& other) noexcept {
  if (this == &other)
    return *this;
  // exchange resets the source as well; a plain move of each field could leave it a size without
  // pixels.
  image_ = std::exchange(other.image_, ByteArray());
  size_ = std::exchange(other.size_, Size());
  hotspot_ = std::exchange(other.hotspot_, Point());
  dpi_ = std::exchange(other.dpi_, Point());
  return *this;
}

int MouseCursor::stride() const {
  // Rows are packed at 4 bytes per pixel: width 32 gives 128.
  return size_.width() * 4;
}

bool MouseCursor::equals(const MouseCursor& other) const {
  // The small fields go first, so the image bytes are compared only when they match.
  return size_ == other.size_ && hotspot_ == other.hotspot_ && dpi_ == other.dpi_ &&
         image_ == other.image_;
}

}  // namespace base
