/*
 * Finds a standard folder in two steps: it first forms a path, from an XDG variable or a default
 * that starts with "~", then swaps the "~" for the home folder if asked. The result holds at most
 * one path, and each failure gives an empty list.
 */
#include "base/platform/standard_folders.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/strings/platform_string_conversions.h"
#include "base/strings/string_util.h"

namespace base {

namespace {

// HOME wins over the password database, which is read only when HOME is unset or empty.
std::optional<std::string> homeFolder() {
  if (const char* home = ::getenv("HOME"); home && *home)
    return std::string(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit, so a fixed size stands in.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry = {};
  passwd* found = nullptr;
  // getpwuid_r returns 0 even when the user has no entry; only a null found tells that.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || !*found->pw_dir) {
    return std::nullopt;
  }
  // pw_dir points into buffer, so it must be copied before the return.
  return std::string(found->pw_dir);
}

// An XDG variable counts only when absolute; the user-dirs form "$HOME/..." is accepted too.
// Returns the folder with the home folder written as "~".
std::optional<std::string> xdgFolder(const char* variable) {
  const char* value = ::getenv(variable);
  if (!value)
    return std::nullopt;
  const std::string_view text(value);
  if (text == "$HOME")
    return std::string("~");
  if (startsWith(text, "$HOME/")) {
    std::string folder("~");
    // Dropping the 5 characters of "$HOME" keeps the slash: "$HOME/Desk" becomes "~/Desk".
    folder.append(text.substr(5));
    return folder;
  }
  if (startsWith(text, "/"))
    return std::string(text);
  return std::nullopt;
}

}  // namespace

std::vector<PlatformStringRef> searchStandardFolders(StandardFolder folder,
                                                     FolderDomain domain,
                                                     bool expand_tilde) {
  if (domain != FolderDomain::USER)
    return {};

  std::optional<std::string> path;
  switch (folder) {
    case StandardFolder::DESKTOP:
      path = xdgFolder("XDG_DESKTOP_DIR");
      if (!path)
        path = "~/Desktop";
      break;
    case StandardFolder::APPLICATION_SUPPORT:
      path = xdgFolder("XDG_DATA_HOME");
      if (!path)
        path = "~/.local/share";
      break;
  }
  if (!path)
    return {};

  // An absolute path skips the home lookup, so it works even when the home folder is unknown.
  if (expand_tilde && startsWith(*path, "~")) {
    const std::optional<std::string> home = homeFolder();
    if (!home)
      return {};
    path = *home + path->substr(1);
  }

  PlatformStringRef string = utf8ToCFStringRef(*path);
  if (!string)
    return {};
  return {std::move(string)};
}

}  // namespace base
