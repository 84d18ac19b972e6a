/*
 * Clears the update folder while sparing backups that were set aside. setAsideBackup renames
 * "backup" to a stamped name with kFailedBackupPrefix, and removeUpdateFolder skips names with
 * that prefix; a backup not set aside first goes with the rest.
 */
#include "updater/util/files/update_folder.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "updater/native/util/files/directory.h"
#include "updater/native/util/files/file.h"
#include "updater/util/files/contained_path.h"
#include "updater/util/log_date_time.h"

namespace com::quorvex::updater::util::files {

namespace native = com::quorvex::native::util::files;

namespace {

bool entryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The stamp counts whole seconds, as in "backup-failed-2024-03-05_07-04-09", so two calls can give
// the same name.
std::string failedBackupName() {
  const LogDateTime now = LogDateTime::localNow();
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d_%02d-%02d-%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  return std::string(kFailedBackupPrefix) + stamp;
}

}  // namespace

bool removeUpdateFolder(const std::string& updateDir, const std::string& appDir) {
  if (!mayRemoveRecursively(updateDir, appDir)) {
    return false;
  }
  native::Directory folder(updateDir);
  if (!folder.open()) {
    return true;
  }
  // Collected first and removed after the walk, so the folder does not change while it is read.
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
    // lstat reports a link to a folder as a link, so only the link is removed and its target is
    // not entered.
    if (::lstat(entry.fullPath().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      native::Directory(entry.fullPath()).removeRecursive();
    } else {
      native::File(entry.fullPath()).remove();
    }
  }
  return folder.remove() || kept;
}

std::string backupFolderPath(const std::string& updateDir) {
  return native::Path::join(updateDir, "backup");
}

SetAsideResult setAsideBackup(const std::string& updateDir) {
  SetAsideResult result;
  result.path = backupFolderPath(updateDir);
  struct stat st {};
  if (::lstat(result.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return result;
  }
  result.present = true;
  const std::string base = native::Path::join(updateDir, failedBackupName());
  std::string kept = base;
  for (int n = 2; entryExists(kept) && n < 100; ++n) {
    kept = base + "-" + std::to_string(n);
  }
  // The loop can end with "-99" also taken, so the name is looked up once more. If no name is free
  // or the rename fails, `path` still points to the backup.
  if (!entryExists(kept) && native::File(result.path).rename(native::Path(kept))) {
    result.renamed = true;
    result.path = kept;
  }
  return result;
}

}  // namespace com::quorvex::updater::util::files
