#include "proto/path_checks.h"

#include <algorithm>

namespace proto {

namespace {

bool isPathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..")
    return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

bool isValidFileListItemName(std::string_view name) {
  return isPathComponent(name);
}

std::optional<std::string> descriptorRelativePath(std::string_view file_name) {
  std::string path(file_name);
  std::replace(path.begin(), path.end(), '\\', '/');

  // An empty path, a leading "/" and a trailing "/" all show up as an empty component.
  std::string_view rest(path);
  while (true) {
    const size_t separator = rest.find('/');
    if (!isPathComponent(rest.substr(0, separator)))
      return std::nullopt;
    if (separator == std::string_view::npos)
      return path;
    rest.remove_prefix(separator + 1);
  }
}

}  // namespace proto
