#ifndef UPDATER_NATIVE_UTIL_FILES_PLATFORM_PATH_PLATFORM_H_
#define UPDATER_NATIVE_UTIL_FILES_PLATFORM_PATH_PLATFORM_H_

#include <cstdint>
#include <string>

namespace com::quorvex::native::util::files::platform {

// Stateless queries on path texts. Symbolic links are followed; nothing is cached.
class PathPlatform {
 public:
  static constexpr char kSeparator = '/';

  // True when access(F_OK) succeeds; a link to a missing target does not exist.
  static bool exist(const std::string& path);
  // Size from stat, 0 when stat fails.
  static int64_t size(const std::string& path);
  // True when stat succeeds and reports a folder.
  static bool isDirectory(const std::string& path);
  // The working directory, or an empty text when it cannot be read.
  static std::string currentDirectory();
};

}  // namespace com::quorvex::native::util::files::platform

#endif  // UPDATER_NATIVE_UTIL_FILES_PLATFORM_PATH_PLATFORM_H_
