/*
 * Moves, combines and resizes rectangles by changing their four edges in place; translated() and
 * moved() do the same on a copy. Edges are plain 32-bit sums with no overflow check.
 */
#include "base/desktop/rect.h"

#include <algorithm>
#include <cmath>

namespace base {

void Rect::translate(int32_t dx, int32_t dy) {
  left_ += dx;
  top_ += dy;
  right_ += dx;
  bottom_ += dy;
}

Rect Rect::translated(int32_t dx, int32_t dy) const {
  Rect result(*this);
  result.translate(dx, dy);
  return result;
}

void Rect::move(int32_t x, int32_t y) {
  // Taken first, because width and height are computed from the edges that change next.
  const Size old_size = size();
  left_ = x;
  top_ = y;
  setSize(old_size);
}

Rect Rect::moved(int32_t x, int32_t y) const {
  Rect result(*this);
  result.move(x, y);
  return result;
}

void Rect::intersectWith(const Rect& other) {
  left_ = std::max(left_, other.left_);
  top_ = std::max(top_, other.top_);
  right_ = std::min(right_, other.right_);
  bottom_ = std::min(bottom_, other.bottom_);
  // Disjoint inputs leave an edge pair inverted or equal, such as left 20 and right 10; they
  // collapse to one zero form so that such results compare equal.
  if (isEmpty())
    *this = Rect();
}

void Rect::unionWith(const Rect& other) {
  if (isEmpty()) {
    *this = other;
    return;
  }
  if (other.isEmpty())
    return;
  left_ = std::min(left_, other.left_);
  top_ = std::min(top_, other.top_);
  right_ = std::max(right_, other.right_);
  bottom_ = std::max(bottom_, other.bottom_);
}

void Rect::extend(int32_t left_offset,
                  int32_t top_offset,
                  int32_t right_offset,
                  int32_t bottom_offset) {
  left_ -= left_offset;
  top_ -= top_offset;
  right_ += right_offset;
  bottom_ += bottom_offset;
}

void Rect::scale(double horizontal, double vertical) {
  // The change is rounded, not the new size: width 10 at 1.25 gains lround(2.5) = 3, and at 0.75
  // it loses 3, giving 7.
  right_ += static_cast<int32_t>(std::lround(width() * (horizontal - 1)));
  bottom_ += static_cast<int32_t>(std::lround(height() * (vertical - 1)));
}

std::ostream& operator<<(std::ostream& out, const Rect& rect) {
  return out << "Rect(" << rect.left() << " " << rect.top() << " " << rect.right() << " "
             << rect.bottom() << ")";
}

}  // namespace base
