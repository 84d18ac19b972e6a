#ifndef BASE_PLATFORM_STANDARD_FOLDERS_H
#define BASE_PLATFORM_STANDARD_FOLDERS_H

#include <vector>

#include "base/platform/platform_string.h"

namespace base {

// The user's well-known folders, as the system's own folder search names them.
enum class StandardFolder {
  DESKTOP = 12,
  APPLICATION_SUPPORT = 14,
};

enum class FolderDomain {
  USER = 1,
};

// The folders of |folder| in |domain|, the preferred one first; with |expand_tilde| a leading
// "~" is replaced by the user's home folder. This build follows the XDG conventions: the desktop
// is XDG_DESKTOP_DIR or ~/Desktop, application data XDG_DATA_HOME or ~/.local/share. Empty when
// the home folder is needed and unknown.
std::vector<PlatformStringRef> searchStandardFolders(StandardFolder folder,
                                                     FolderDomain domain,
                                                     bool expand_tilde);

}  // namespace base

#endif  // BASE_PLATFORM_STANDARD_FOLDERS_H
