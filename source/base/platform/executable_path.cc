#include "base/platform/executable_path.h"

#include <unistd.h>

#include <limits>
#include <string>

namespace base {

bool queryExecutablePath(char* buffer, uint32_t* size) {
  // readlink does not say how long the link is; grow until the whole target fits.
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0)
      return false;
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      break;
    }
    if (path.size() >= std::numeric_limits<uint32_t>::max() / 2)
      return false;
    path.resize(path.size() * 2);
  }

  const size_t needed = path.size() + 1;
  if (!buffer || needed > *size) {
    *size = static_cast<uint32_t>(needed);
    return false;
  }
  path.copy(buffer, path.size());
  buffer[path.size()] = '\0';
  return true;
}

}  // namespace base
