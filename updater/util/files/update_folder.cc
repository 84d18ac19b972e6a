#include "updater/util/files/update_folder.h"

#include <sys/stat.h>

#include <vector>

#include "updater/native/util/files/directory.h"
#include "updater/native/util/files/file.h"
#include "updater/util/files/contained_path.h"

namespace com::quorvex::updater::util::files {

namespace native = com::quorvex::native::util::files;

bool removeUpdateFolder(const std::string& updateDir, const std::string& appDir) {
  if (!mayRemoveRecursively(updateDir, appDir)) {
    return false;
  }
  native::Directory folder(updateDir);
  if (!folder.open()) {
    return true;
  }
  std::vector<native::Path> entries;
  folder.walk([&](const native::Path& entry) { entries.push_back(entry); });
  folder.close();
  bool kept = false;
  for (const native::Path& entry : entries) {
    if (entry.name().compare(0, kFailedBackupPrefix.size(), kFailedBackupPrefix) == 0) {
      kept = true;
      continue;
    }
    struct stat st {};
    if (::lstat(entry.fullPath().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      native::Directory(entry.fullPath()).removeRecursive();
    } else {
      native::File(entry.fullPath()).remove();
    }
  }
  return folder.remove() || kept;
}

}  // namespace com::quorvex::updater::util::files
