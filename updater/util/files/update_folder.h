#ifndef UPDATER_UTIL_FILES_UPDATE_FOLDER_H_
#define UPDATER_UTIL_FILES_UPDATE_FOLDER_H_

#include <string>
#include <string_view>

namespace com::quorvex::updater::util::files {

// A backup that could not be put back, or that an interrupted install left, is kept in the update
// folder under this prefix followed by the date and time; nothing of the updater removes it.
inline constexpr std::string_view kFailedBackupPrefix = "backup-failed-";

// Deletes the update folder with everything in it, links never followed, but for the kept
// backups (the folder itself then stays). Refuses, and returns false, when the folder is empty
// text, the root, the home folder, or the bundle `appDir` or a folder that holds it. True when the
// folder is gone or held nothing else.
bool removeUpdateFolder(const std::string& updateDir, const std::string& appDir);

// The folder "backup" in `updateDir`, where an install keeps the old files of what it changes.
std::string backupFolderPath(const std::string& updateDir);

// What became of a backup folder that is set aside.
struct SetAsideResult {
  bool present = false;  // A folder was there.
  bool renamed = false;  // It now goes by `path`.
  std::string path;      // The new path when renamed, else the backup folder's own.
};

// Renames the backup folder of `updateDir` to kFailedBackupPrefix followed by the local date and
// time (and "-2", "-3", ... when that name is taken), so that no clean-up removes it.
SetAsideResult setAsideBackup(const std::string& updateDir);

}  // namespace com::quorvex::updater::util::files

#endif  // UPDATER_UTIL_FILES_UPDATE_FOLDER_H_
