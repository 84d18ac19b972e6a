#ifndef BASE_TEST_SCOPED_TEMP_DIR_H
#define BASE_TEST_SCOPED_TEMP_DIR_H

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace base::test {

// A new, empty folder under the system's temporary folder, deleted with everything in it when
// the object ends.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / "wvn_test_XXXXXX").string();
    if (::mkdtemp(pattern.data()))
      path_ = pattern;
  }

  ~ScopedTempDir() {
    if (path_.empty())
      return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }

  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  bool isValid() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace base::test

#endif  // BASE_TEST_SCOPED_TEMP_DIR_H
