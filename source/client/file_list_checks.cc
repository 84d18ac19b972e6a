/*
 * Decides which names of a folder listing may become part of a path. The item check builds on the
 * name check and adds a depth limit, while isInsideFolder() examines a path already joined.
 */
#include "client/file_list_checks.h"

#include <cstdio>

#include "base/logging.h"
#include "proto/path_checks.h"

namespace client {

namespace {

// Keeps a name from breaking up a log line: a newline becomes \x0a. The backslash is escaped too,
// so a literal "\x0a" stays distinguishable.
std::string escaped(std::string_view text) {
  std::string result;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\') {
      char buffer[8];
      std::snprintf(buffer, sizeof(buffer), "\\x%02x", byte);
      result += buffer;
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace

ListedName checkListedName(std::string_view name, std::string_view folder) {
  // Tested first, so that these ordinary entries cause no warning.
  if (name == "." || name == "..")
    return ListedName::kSkip;
  if (proto::isValidFileListItemName(name))
    return ListedName::kTake;
  LOG(LS_WARNING) << "Invalid name in the listing of " << escaped(folder) << ": \"" << escaped(name)
                  << "\"";
  return ListedName::kInvalid;
}

ListedName checkListedItem(const proto::FileList::Item& item,
                           std::string_view folder,
                           common::FileTask::Target target,
                           int depth) {
  const ListedName checked = checkListedName(item.name(), folder);
  if (checked != ListedName::kTake)
    return checked;
  // A remote folder at depth 256 is still taken, one at 257 is not.
  if (item.is_directory() && target == common::FileTask::REMOTE && depth > kMaxRemoteFolderDepth)
    return ListedName::kInvalid;
  return ListedName::kTake;
}

// Purely lexical, links are not resolved: for root /a, /a/../b gives ../b and fails, as does /a
// itself.
bool isInsideFolder(const std::filesystem::path& root, const std::filesystem::path& path) {
  const std::filesystem::path relative =
      path.lexically_normal().lexically_relative(root.lexically_normal());
  if (relative.empty() || relative == ".")
    return false;
  return *relative.begin() != "..";
}

}  // namespace client
