#ifndef UPDATER_UTIL_FILES_CONTAINED_PATH_H_
#define UPDATER_UTIL_FILES_CONTAINED_PATH_H_

#include <optional>
#include <string>
#include <string_view>

namespace com::quorvex::updater::util::files {

// Why `path`, a path that the update server gives relative to a folder, could reach outside that
// folder or forge a progress line; none when it is safe. Unsafe: empty, absolute ("/" or "\" at
// the start), an empty, "." or ".." component (components split at "/" and at "\"), a "/" or
// "\" at the end, or a control character (a NUL or a line feed among them).
std::optional<std::string> unsafePathReason(std::string_view path);
inline bool isSafeRelativePath(std::string_view path) {
  return !unsafePathReason(path);
}

// The path that opening `path` reaches: the text is normalised as a native Path, then every
// symbolic link on the way is followed, dangling ones included, and the components that do not
// exist are kept as they are. None after 40 links (a loop).
std::optional<std::string> resolveLinks(const std::string& path);

// True when the resolved `path` is `root` itself or lies below it (both already resolved).
bool isWithin(const std::string& path, const std::string& root);

// Where `relative` under the folder `root` really lies, when that is below the resolved `root`;
// none when `relative` is unsafe or a link leads outside. With `followLast` false the last
// component is taken as it is, for operations that act on a link itself (unlink).
std::optional<std::string> containedPath(const std::string& root,
                                         std::string_view relative,
                                         bool followLast = true);

// Whether the folder may be removed with everything in it: it is named (an empty text would be
// the working directory), it is neither the root of the file system nor the user's home folder,
// and it is neither `bundle` nor a folder that holds it (links resolved on both sides).
bool mayRemoveRecursively(const std::string& folder, const std::string& bundle);

}  // namespace com::quorvex::updater::util::files

#endif  // UPDATER_UTIL_FILES_CONTAINED_PATH_H_
