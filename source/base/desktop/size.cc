/*
 * Prints a size as text: 3 by 4 gives "Size(3 4)".
 */
#include "base/desktop/size.h"

namespace base {

std::ostream& operator<<(std::ostream& out, const Size& size) {
  return out << "Size(" << size.width() << " " << size.height() << ")";
}

}  // namespace base
