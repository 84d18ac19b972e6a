/*
 * Writes a point to a stream as its two coordinates, space-separated.
 */
#include "base/desktop/point.h"

namespace base {

std::ostream& operator<<(std::ostream& out, const Point& point) {
  return out << "Point(" << point.x() << " " << point.y() << ")";
}

}  // namespace base
