#ifndef UPDATER_NATIVE_UTIL_FILES_PATH_H_
#define UPDATER_NATIVE_UTIL_FILES_PATH_H_

#include <initializer_list>
#include <string>
#include <string_view>

#include "updater/native/util/files/platform/path_platform.h"

namespace com::quorvex::native::util::files {

// A path text turned into a normalised absolute path. "." components are dropped, ".." drops the
// component before it (never the root), and every other component stays, empty ones included:
// "/a//b" keeps its double separator. Relative texts resolve against the working directory.
class Path {
 public:
  static constexpr char kSeparator = platform::PathPlatform::kSeparator;

  explicit Path(std::string text);

  // The parts, each without its trailing "/" characters, joined with "/". Nothing is normalised.
  static std::string join(std::initializer_list<std::string_view> parts);
  template <typename... Parts>
  static std::string join(const Parts&... parts) {
    return join({std::string_view(parts)...});
  }

  const platform::PathPlatform& platform() const { return platform_; }
  // The text the path was made from, unchanged.
  const std::string& text() const { return text_; }
  const std::string& fullPath() const { return full_path_; }
  // The text after the last "/" of fullPath(); empty when it ends with "/".
  const std::string& name() const { return name_; }
  // The folder that holds the entry, without trailing separators; "/" for the root and for
  // entries directly under it.
  const std::string& parentPath() const { return parent_path_; }

  bool operator==(const Path& other) const { return full_path_ == other.full_path_; }

 private:
  platform::PathPlatform platform_;
  std::string text_;
  std::string full_path_;
  std::string name_;
  std::string parent_path_;
};

}  // namespace com::quorvex::native::util::files

#endif  // UPDATER_NATIVE_UTIL_FILES_PATH_H_
