#ifndef BASE_DESKTOP_RECT_H
#define BASE_DESKTOP_RECT_H

#include <cstdint>
#include <ostream>

#include "base/desktop/point.h"
#include "base/desktop/size.h"

namespace base {

// A half-open rectangle: columns left .. right - 1, rows top .. bottom - 1.
class Rect {
 public:
  constexpr Rect() = default;

  static constexpr Rect makeXYWH(int32_t x, int32_t y, int32_t width, int32_t height) {
    return Rect(x, y, x + width, y + height);
  }
  static constexpr Rect makeLTRB(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return Rect(left, top, right, bottom);
  }
  static constexpr Rect makeSize(const Size& size) {
    return Rect(0, 0, size.width(), size.height());
  }

  constexpr int32_t left() const { return left_; }
  constexpr int32_t top() const { return top_; }
  constexpr int32_t right() const { return right_; }
  constexpr int32_t bottom() const { return bottom_; }

  constexpr int32_t x() const { return left_; }
  constexpr int32_t y() const { return top_; }
  constexpr int32_t width() const { return right_ - left_; }
  constexpr int32_t height() const { return bottom_ - top_; }

  constexpr Point topLeft() const { return Point(left_, top_); }
  constexpr Size size() const { return Size(width(), height()); }

  constexpr bool isEmpty() const { return left_ >= right_ || top_ >= bottom_; }
  constexpr bool equals(const Rect& other) const {
    return left_ == other.left_ && top_ == other.top_ && right_ == other.right_ &&
           bottom_ == other.bottom_;
  }

  constexpr bool contains(int32_t x, int32_t y) const {
    return x >= left_ && x < right_ && y >= top_ && y < bottom_;
  }
  constexpr bool contains(const Point& point) const { return contains(point.x(), point.y()); }
  constexpr bool containsRect(const Rect& other) const {
    return other.left_ >= left_ && other.right_ <= right_ && other.top_ >= top_ &&
           other.bottom_ <= bottom_;
  }

  void setTopLeft(const Point& point) {
    left_ = point.x();
    top_ = point.y();
  }
  void setSize(const Size& size) {
    right_ = left_ + size.width();
    bottom_ = top_ + size.height();
  }

  void translate(int32_t dx, int32_t dy);
  Rect translated(int32_t dx, int32_t dy) const;

  // Top-left to (x, y), size kept.
  void move(int32_t x, int32_t y);
  Rect moved(int32_t x, int32_t y) const;

  // The common part; all zero when there is none.
  void intersectWith(const Rect& other);
  // The bounding rectangle; an empty side takes no part.
  void unionWith(const Rect& other);

  // Grows each edge outwards by its amount.
  void extend(int32_t left_offset, int32_t top_offset, int32_t right_offset, int32_t bottom_offset);
  // Scales the size about the top-left corner, rounding half away from zero.
  void scale(double horizontal, double vertical);

  friend constexpr bool operator==(const Rect& first, const Rect& second) {
    return first.equals(second);
  }

 private:
  constexpr Rect(int32_t left, int32_t top, int32_t right, int32_t bottom)
      : left_(left), top_(top), right_(right), bottom_(bottom) {}

  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t right_ = 0;
  int32_t bottom_ = 0;
};

// "Rect(<left> <top> <right> <bottom>)".
std::ostream& operator<<(std::ostream& out, const Rect& rect);

}  // namespace base

#endif  // BASE_DESKTOP_RECT_H
