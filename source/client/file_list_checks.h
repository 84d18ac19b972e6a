#ifndef CLIENT_FILE_LIST_CHECKS_H
#define CLIENT_FILE_LIST_CHECKS_H

#include <filesystem>
#include <string>
#include <string_view>

#include "common/file_task.h"
#include "proto/file_list.h"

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

// checkListedName for a listed |item| at |depth| (1 for the entries of a requested folder); on
// the host's side a folder deeper than kMaxRemoteFolderDepth is invalid as well.
ListedName checkListedItem(const proto::FileList::Item& item,
                           std::string_view folder,
                           common::FileTask::Target target,
                           int depth);

// Whether |path|, made by joining names to |root|, still names something inside |root|.
bool isInsideFolder(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace client

#endif  // CLIENT_FILE_LIST_CHECKS_H
