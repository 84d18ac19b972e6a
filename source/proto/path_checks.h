#ifndef PROTO_PATH_CHECKS_H
#define PROTO_PATH_CHECKS_H

#include <optional>
#include <string>
#include <string_view>

// Checks of the names that the host sends and that become local paths, so that no received name
// can reach outside the folder it is placed under.
namespace proto {

// True when `name` (a FileList.Item.name) is one path component: not empty, without "/" or NUL,
// and neither "." nor "..".
bool isValidFileListItemName(std::string_view name);

// The local relative path of a received FileDescriptor.file_name: every "\" (the host's
// separator) turned into "/". Nothing when the result is empty, starts with "/", holds a NUL or
// has an empty, "." or ".." component.
std::optional<std::string> descriptorRelativePath(std::string_view file_name);

}  // namespace proto

#endif  // PROTO_PATH_CHECKS_H
