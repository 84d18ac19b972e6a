/*
 * Holds a pair of 32-bit pixel coordinates with in-place changes and comparison by value; a
 * default point is the origin.
 */
#ifndef BASE_DESKTOP_POINT_H
#define BASE_DESKTOP_POINT_H

#include <cstdint>
#include <ostream>

namespace base {

// A position in pixels.
class Point {
 public:
  constexpr Point() = default;
  constexpr Point(int32_t x, int32_t y) : x_(x), y_(y) {}

  constexpr int32_t x() const { return x_; }
  constexpr int32_t y() const { return y_; }

  void set(int32_t x, int32_t y) {
    x_ = x;
    y_ = y;
  }
  void setX(int32_t x) { x_ = x; }
  void setY(int32_t y) { y_ = y; }

  constexpr bool isEqual(const Point& other) const { return x_ == other.x_ && y_ == other.y_; }
  // Adds the offsets without a range check: a sum outside int32_t is signed overflow, which is
  // undefined, so callers keep coordinates in range.
  void translate(int32_t dx, int32_t dy) {
    x_ += dx;
    y_ += dy;
  }

  friend constexpr bool operator==(const Point& first, const Point& second) {
    return first.isEqual(second);
  }

 private:
  int32_t x_ = 0;
  int32_t y_ = 0;
};

// "Point(<x> <y>)".
std::ostream& operator<<(std::ostream& out, const Point& point);

}  // namespace base

#endif  // BASE_DESKTOP_POINT_H
