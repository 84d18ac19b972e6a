#ifndef BASE_FILES_BASE_PATHS_H
#define BASE_FILES_BASE_PATHS_H

#include <filesystem>

namespace base {

// The well-known folders of the user and of the running program. Each writes its result into
// |path| and returns whether it did; on false |path| is left as it was.
class BasePaths {
 public:
  // The variable HOME (or its lower-case name).
  static bool userHome(std::filesystem::path* path);
  static bool currentExecFile(std::filesystem::path* path);
  static bool currentExecDir(std::filesystem::path* path);
  static bool userDesktop(std::filesystem::path* path);
  static bool userAppData(std::filesystem::path* path);
  static bool commonDesktop(std::filesystem::path* path);
  static bool commonAppData(std::filesystem::path* path);

 private:
  BasePaths() = delete;
};

}  // namespace base

#endif  // BASE_FILES_BASE_PATHS_H
