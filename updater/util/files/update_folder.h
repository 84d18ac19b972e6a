#ifndef UPDATER_UTIL_FILES_UPDATE_FOLDER_H_
#define UPDATER_UTIL_FILES_UPDATE_FOLDER_H_

#include <string>
#include <string_view>

namespace com::quorvex::updater::util::files {

// A backup that could not be put back is kept in the update folder under this prefix followed by
// the date and time; nothing of the updater removes it.
inline constexpr std::string_view kFailedBackupPrefix = "backup-failed-";

// Deletes the update folder with everything in it, links never followed, but for the kept
// backups (the folder itself then stays). Refuses, and returns false, when the folder is the
// root, the home folder, or the bundle `appDir` or a folder that holds it. True when the folder
// is gone or held nothing else.
bool removeUpdateFolder(const std::string& updateDir, const std::string& appDir);

}  // namespace com::quorvex::updater::util::files

#endif  // UPDATER_UTIL_FILES_UPDATE_FOLDER_H_
