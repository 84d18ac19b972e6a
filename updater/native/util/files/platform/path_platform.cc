/*
 * Answers questions about paths by asking the system anew on each call; failures come back as
 * false, 0 or an empty text, not as exceptions or messages.
 */
#include "updater/native/util/files/platform/path_platform.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace com::quorvex::native::util::files::platform {

bool PathPlatform::exist(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

int64_t PathPlatform::size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // An empty file gives 0 too, so 0 alone does not prove that the path is missing.
    return 0;
  }
  return static_cast<int64_t>(st.st_size);
}

bool PathPlatform::isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string PathPlatform::currentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // A working directory deeper than PATH_MAX still has a name; grow until it fits.
    if (errno != ERANGE || buffer.size() >= (size_t{1} << 20)) {
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace com::quorvex::native::util::files::platform
