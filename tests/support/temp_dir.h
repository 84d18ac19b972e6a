#ifndef TESTS_SUPPORT_TEMP_DIR_H_
#define TESTS_SUPPORT_TEMP_DIR_H_

#include <cstddef>
#include <string>
#include <vector>

namespace test_support {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string file(const std::string& relative) const;

 private:
  std::string path_;
};

// Writes `content` to `path` (replacing it); throws std::runtime_error on failure.
void writeFile(const std::string& path, const std::string& content);
// The whole file; throws std::runtime_error when it cannot be read.
std::string readFile(const std::string& path);
// The names of the entries of `folder` (not below it), sorted.
std::vector<std::string> namesIn(const std::string& folder);
// The number of entries below `folder`, at any depth.
size_t entriesIn(const std::string& folder);

}  // namespace test_support

#endif  // TESTS_SUPPORT_TEMP_DIR_H_
