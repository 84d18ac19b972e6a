#ifndef BASE_DESKTOP_SIZE_H
#define BASE_DESKTOP_SIZE_H

#include <cstdint>
#include <ostream>

namespace base {

// Width and height of an image, in pixels.
class Size {
 public:
  constexpr Size() = default;
  constexpr Size(int32_t width, int32_t height) : width_(width), height_(height) {}

  constexpr int32_t width() const { return width_; }
  constexpr int32_t height() const { return height_; }

  void set(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
  }
  void setWidth(int32_t width) { width_ = width; }
  void setHeight(int32_t height) { height_ = height; }

  // No pixels: either dimension is zero or negative.
  constexpr bool isEmpty() const { return width_ <= 0 || height_ <= 0; }
  constexpr bool equals(const Size& other) const {
    return width_ == other.width_ && height_ == other.height_;
  }
  void clear() { set(0, 0); }

  friend constexpr bool operator==(const Size& first, const Size& second) {
    return first.equals(second);
  }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// "Size(<width> <height>)".
std::ostream& operator<<(std::ostream& out, const Size& size);

}  // namespace base

#endif  // BASE_DESKTOP_SIZE_H
