#ifndef CLIENT_FILE_LIST_CHECKS_H
#define CLIENT_FILE_LIST_CHECKS_H

#include <filesystem>
#include <string>
#include <string_view>

namespace client {

// Folders deeper than this below the requested item are not walked on the host's side: a host
// that lists a folder inside itself for ever must not keep a queue builder going for ever.
inline constexpr int kMaxRemoteFolderDepth = 256;

enum class ListedName {
  kTake,
  kSkip,     // "." or "..": the folder itself or its parent, never an entry.
  kInvalid,  // Empty, or holding "/" or NUL: not one path component.
};

// What a queue builder does with an entry name of a folder listing. An invalid name is logged
// at WARNING (escaped) together with the listed folder.
ListedName checkListedName(std::string_view name, std::string_view folder);

// Whether |path|, made by joining names to |root|, still names something inside |root|.
bool isInsideFolder(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace client

#endif  // CLIENT_FILE_LIST_CHECKS_H
