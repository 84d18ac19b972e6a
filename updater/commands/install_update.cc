/*
 * Installs a downloaded update over an application folder and puts the old files back when that
 * fails. run() backs up what the update will touch, waits for the application to exit, copies and
 * removes files, checks the result by MD5, rolls back if needed, cleans up and restarts the
 * program. The steps hand their outcome on through the state in update.json, which is reread from
 * disk: backup() moves it to BACKUP, and installFiles() refuses any other value. Two members carry
 * what the file does not say: backup_made_ marks the backup folder as this run's, and created_
 * holds the paths that rollback() may delete. The order matters, since rollback() needs the files
 * that cleanUp() deletes.
 */
#include "updater/commands/install_update.h"

#include <sys/stat.h>
#include <CLI/CLI.hpp>

#include <cctype>
#include <new>
#include <stdexcept>

#include "updater/commands/option_kinds.h"
#include "updater/data/distribution_content.h"
#include "updater/native/util/context_platform.h"
#include "updater/native/util/files/directory.h"
#include "updater/native/util/files/path.h"
#include "updater/platform/file_manager.h"
#include "updater/util/files/contained_path.h"
#include "updater/util/files/file_replacement.h"
#include "updater/util/files/state_files.h"
#include "updater/util/files/update_folder.h"
#include "updater/util/log_date_time.h"
#include "updater/util/logger.h"

namespace com::quorvex::updater::commands {

namespace {

namespace files = com::quorvex::native::util::files;
using data::UpdateAction;
using data::UpdateDescription;
using data::enums::UpdateState;
using files::platform::PathPlatform;
using native::data::enums::OperatingSystem;
using native::util::ContextPlatform;

constexpr const char* kRollbackFailed =
    "ERROR | Install and rollback failed, check disk space or permissions";
constexpr const char* kRollbackOk =
    "ERROR | Install failed, rollback OK, check disk space or permissions";

std::string lowerCase(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold for bytes above 127.
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// lstat does not follow links, so a link whose target is gone still counts as an entry here.
bool entryExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The text after the last "/" (all of it when there is none).
std::string lastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the file at `path` has the given size and MD5 digest.
bool hasContent(const std::string& path, int64_t size, const std::string& hash) {
  struct stat st {};
  // The cheap checks come first: a file of the wrong size is rejected without being read. stat
  // follows links, so a link to a matching regular file passes.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size) {
    return false;
  }
  files::File file(path);
  if (!file.open("rb")) {
    return false;
  }
  const std::string digest = file.md5();
  file.close();
  // An empty digest is a mismatch even when the expected hash is empty too, so a missing hash
  // cannot pass for a match.
  return !digest.empty() && digest == hash;
}

}  // namespace

InstallUpdate::InstallUpdate()
    : Command("install-update", "Install downloaded update"),
      os_(native::util::ContextPlatform::operatingSystem()) {}

void InstallUpdate::declareOptions(CLI::App& app) {
  // "-h" names --updateDirForDownload here, so help is "--help" alone.
  app.set_help_flag("--help", "Print this help message and exit");
  // The value 0 is accepted and means that there is no process to wait for, see
  // waitForApplication().
  addIntegerOption(app, "--appPid,-p", app_pid_, "App process PID", Presence::kRequired,
                   /*nonNegative=*/true);
  addFolderOption(app, "--appDir,-a", app_dir_, "Application installation dir");
  addFolderOption(app, "--updateDir,-i", update_dir_, "Directory with downloaded update");
  addBase64Arguments(app, "appArgs", app_args_);
  addFolderOption(app, "--logDir,-l", log_dir_, "Directory for update log");
  addFolderOption(app, "--updateDirForDownload,-h", service_update_dir_,
                  "Directory for background service update download");
  app.add_flag("--silent,-s", silent_, "Run silent");
  app.add_flag("--isProcess,-e", is_process_, "Run updater as process");
  app.add_flag("--withRuntime,-r", with_runtime_,
               "If flag is set then installation process will be do on runtime without waiting "
               "for an exit the application");
}

void InstallUpdate::run() {
  // The log path is set before the first message so that the BEGIN line already goes to the
  // requested folder.
  if (log_dir_) {
    util::Logger::instance().setLogPath(*log_dir_);
  }
  log("BEGIN | Updater start work");
  log("STATE | BACKUP | Backup files...");
  // backup() returns nothing. A failure shows in update.json, whose state is then not BACKUP, and
  // that makes installFiles() return false.
  backup();
  waitForApplication();
  const bool installed = installFiles();
  // Verification runs even after a failed install, so the log can name both reasons. Either one
  // alone is enough to trigger the rollback.
  const bool verified = verify();
  if (verified && installed) {
    log("END | OK | Update installed");
  } else {
    if (!installed) {
      log("STATE | ROLLBACK | Install finished with errors, rollback...");
    }
    if (!verified) {
      log("STATE | ROLLBACK | Verify finished with errors, rollback...");
    }
    log(rollback());
  }
  // This has to follow rollback(), which still reads update.json and the backup folder.
  cleanUp();
  if (os_ == OperatingSystem::MACOS) {
    replaceBundle();
  }
  if (os_ != OperatingSystem::WINDOWS) {
    // Permissions are set after replaceBundle(), because on macOS the bundle in place by then may
    // be the fresh copy.
    setExecutePermissions();
  }
  // With --withRuntime the application was never waited for, so it is not started a second time.
  if (!with_runtime_) {
    startApp();
  }
}

// Copies the installed files that the update will overwrite or remove into the backup folder. It
// needs both update.json and dist.json and one of the two ready states. The first problem ends it
// through backupFailed(), and files copied up to then stay in the backup folder.
void InstallUpdate::backup() {
  const std::optional<data::Distribution> distribution =
      util::files::readDistribution(updateDistributionPath());
  std::optional<UpdateDescription> description = readDescription();
  if (!description) {
    logToFile("File update.json was not found, backup failed");
    backupFailed();
    return;
  }
  if (!distribution) {
    logToFile("File dist.json was not found, backup failed");
    backupFailed();
    return;
  }
  if (description->state != UpdateState::READY_FOR_INSTALL &&
      description->state != UpdateState::READY_PARTS_FOR_INSTALL) {
    logToFile("UpdateInfo state == " + std::string(data::enums::toString(description->state)) +
              ", backup failed");
    backupFailed();
    return;
  }
  // The state is set before the copying starts. If a later step fails, backupFailed() replaces it
  // with ROLLBACKED, so BACKUP does not outlive a failure that could be recorded.
  description->state = UpdateState::BACKUP;
  writeDescription(*description);

  // A backup left by an earlier run may hold the only copy of files that an interrupted install
  // overwrote: it is kept under a name of its own and never mixed into this one.
  const std::string backup_folder = backupPath();
  struct stat st {};
  // lstat reports a link as a link, so a link to a folder takes the remove branch and is not set
  // aside as if it were a real backup.
  if (::lstat(backup_folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      files::File(backup_folder).remove();
    } else if (const util::files::SetAsideResult kept = util::files::setAsideBackup(update_dir_);
               kept.renamed) {
      logToFile("The backup of an earlier run is kept in " + kept.path);
    }
  }
  // Both the removal and the renaming above can fail, so the path is looked at again. Going on
  // with an occupied path would mix old files into this backup.
  if (entryExists(backup_folder)) {
    logToFile("The backup folder left by an earlier run cannot be set aside, backup failed");
    backupFailed();
    return;
  }
  files::Directory(backup_folder).create();
  // From here on rollback() may restore from this folder. While the flag is false it ignores
  // whatever lies there.
  backup_made_ = true;

  // An update or remove action is backed up if its path is in the new distribution's list or among
  // the files found in the application folder. Duplicates between the two sources do no harm, as
  // the list is just searched for a match.
  std::vector<data::File> candidates = distribution->files;
  try {
    for (data::File& file : data::readDistributionContent(app_dir_)) {
      candidates.push_back(std::move(file));
    }
  } catch (const std::exception& failure) {
    logToFile(std::string("The application folder cannot be listed: ") + failure.what());
    backupFailed();
    return;
  }
  for (const std::vector<UpdateAction>* list :
       {&description->create, &description->update, &description->remove}) {
    for (const UpdateAction& action : *list) {
      bool listed = false;
      if (list == &description->create) {
        // What is there already, under any spelling, is overwritten: it is backed up like an
        // update.
        const std::optional<mode_t> type = installedEntryType(action.path);
        // A folder at the path of a create action is not copied; a file or a link is.
        listed = type && !S_ISDIR(*type);
      } else {
        for (const data::File& candidate : candidates) {
          if (candidate.path == action.path) {
            listed = true;
            break;
          }
        }
      }
      // There is nothing to save for this action. A create action for a path that does not exist
      // yet ends here, and rollback() later deletes that file instead of restoring it.
      if (!listed) {
        continue;
      }
      const std::string source = files::Path::join(app_dir_, action.path);
      const std::string target = files::Path::join(backup_folder, action.path);
      const std::optional<std::string> contained =
          util::files::containedPath(backup_folder, action.path);
      // Both ends must stay inside their folders. A path that leads out fails the whole backup
      // instead of being skipped, so the install does not begin with a file left unsaved.
      if (!contained || !util::files::containedPath(app_dir_, action.path) ||
          !copyFile(source, *contained, source)) {
        log("STATE | BACKUP | Failed to copy file from " + source + " to " + target);
        backupFailed();
        return;
      }
      log("STATE | BACKUP | Success to copy file from " + source + " to " + target);
    }
  }
}

// Records ROLLBACKED, which is what keeps installFiles() from touching the application. If
// update.json cannot be read nothing is written, and installFiles() stops for the same reason.
void InstallUpdate::backupFailed() {
  log("STATE | BACKUP | Backup files finish failed, rollbacked");
  if (std::optional<UpdateDescription> description = readDescription()) {
    description->state = UpdateState::ROLLBACKED;
    writeDescription(*description);
  }
}

// Returns at once with --withRuntime. Otherwise it polls until the process is gone, with no upper
// limit, and then pauses once more; process ID 0 skips the polling but not that last pause.
void InstallUpdate::waitForApplication() {
  log("STATE | INSTALL | Installing update...");
  // The login session of the application's process; this system has none to tell.
  log("Session ID: 0");
  if (with_runtime_) {
    return;
  }
  if (app_pid_ != 0) {
    log("STATE | WAITING | Waiting app closes...");
    while (ContextPlatform::isProcessAlive(app_pid_)) {
      log("STATE | INFO | Waiting...");
      ContextPlatform::sleep(2);
    }
  }
  ContextPlatform::sleep(1);
}

// Copies the created and updated files, then deletes the removed ones. The first failed copy ends
// it with false and leaves the rest undone, while a failed removal is just logged and does not
// cause a rollback.
bool InstallUpdate::installFiles() {
  std::optional<UpdateDescription> description = readDescription();
  if (!description || description->state != UpdateState::BACKUP) {
    return false;
  }
  description->state = UpdateState::INSTALLING;
  writeDescription(*description);

  // The whole files are verified after the installation; a part only here, before its copy.
  std::set<std::string> whole_files;
  if (const std::optional<data::Distribution> distribution =
          util::files::readDistribution(updateDistributionPath())) {
    for (const data::File& file : distribution->files) {
      whole_files.insert(file.path);
    }
  }
  // The update name becomes part of the source path, so it is checked like a relative path. An
  // unsafe name leaves `contained` empty below, and the first create or update action then fails.
  const bool name_safe = util::files::isSafeRelativePath(description->updateName);
  for (const std::vector<UpdateAction>* list : {&description->create, &description->update}) {
    for (const UpdateAction& action : *list) {
      const std::string source =
          files::Path::join(downloadFolder(), description->updateName, action.path);
      files::File target(installedPath(action.path));
      const std::string& target_path = target.path().fullPath();
      const std::optional<std::string> contained =
          name_safe ? util::files::containedPath(app_dir_, action.path) : std::nullopt;
      const std::optional<std::string> contained_source =
          util::files::containedPath(downloadFolder(), description->updateName + "/" + action.path);
      // Whatever is there already, under any spelling, was backed up and is not this run's.
      const bool existed = installedEntryType(action.path).has_value();
      bool copied = false;
      if (contained && contained_source &&
          (whole_files.count(action.path) > 0 ||
           hasContent(*contained_source, action.size, action.hash))) {
        // The updater's own file is moved aside to a name ending in ".old" and the new one is
        // written to the free path. If the move fails, nothing is copied. The old file also serves
        // as the mode source for the new one.
        if (isNeedRenameToOld(target)) {
          const files::Path aside(target_path + ".old");
          copied = target.rename(aside) && copyFile(source, *contained, aside.fullPath());
        } else {
          copied = copyFile(source, *contained, "");
        }
      }
      if (!copied) {
        log("STATE | COPY | Failed to copy file from " + source + " to " + target_path);
        return false;
      }
      // A path that existed before is left out, because its old content comes back from the
      // backup. Example: of two create actions, one for a new path and one over an existing file,
      // rollback() deletes the first and restores the second.
      if (list == &description->create && !existed) {
        created_.insert(action.path);
      }
      log("STATE | COPY | Success to copy file from " + source + " to " + target_path);
    }
  }
  for (const UpdateAction& action : description->remove) {
    files::File target(installedPath(action.path));
    const std::string& target_path = target.path().fullPath();
    // A link goes as a link; nothing outside the bundle goes at all.
    const std::optional<std::string> contained =
        util::files::containedPath(app_dir_, action.path, /*followLast=*/false);
    if (!contained) {
      log("STATE | REMOVED | Failed to remove file " + target_path);
      continue;
    }
    // The updater's own file is renamed, not deleted, and the loop moves on without checking the
    // result. The second pass below tries to delete it if it is still under its old name.
    if (isNeedRenameToOld(target)) {
      target.rename(files::Path(target_path + ".old"));
      continue;
    }
    // A file that is already gone counts as done.
    if (!PathPlatform::exist(target_path)) {
      continue;
    }
    if (files::File(*contained).remove()) {
      log("STATE | REMOVED | Success to remove file " + target_path);
    } else {
      log("STATE | REMOVED | Failed to remove file " + target_path);
    }
  }
  // A second pass over the list, reread from update.json, tries again to delete what the first
  // pass left in place. Paths that no longer exist are passed over.
  if (const std::optional<UpdateDescription> again = readDescription()) {
    for (const UpdateAction& action : again->remove) {
      const std::string target_path = files::Path(installedPath(action.path)).fullPath();
      logToFile("Removed file " + target_path);
      const std::optional<std::string> contained =
          util::files::containedPath(app_dir_, action.path, /*followLast=*/false);
      if (contained && PathPlatform::exist(target_path)) {
        files::File(*contained).remove();
      }
    }
  }
  return true;
}

// Checks every file in dist.json, not just the ones this update copied, so a file that was damaged
// earlier and is not part of the update also makes it fail. It stops at the first mismatch.
bool InstallUpdate::verify() {
  log("STATE | VERIFY | Verify distribution...");
  const std::string distribution_path = updateDistributionPath();
  const std::optional<data::Distribution> distribution =
      util::files::readDistribution(distribution_path);
  if (!distribution) {
    logToFile("File " + distribution_path + " was not found or is null");
    return false;
  }
  // The content checks are skipped in this mode, but dist.json must still have been readable
  // above.
  if (with_runtime_) {
    logToFile("Parts are being installed, file verification is skipped");
    return true;
  }
  for (const data::File& record : distribution->files) {
    if (!util::files::isSafeRelativePath(record.path)) {
      return false;
    }
    files::File file(installedPath(record.path));
    if (!file.open("rb")) {
      file.close();
      return false;
    }
    const std::string digest = file.md5();
    file.close();
    // An empty digest counts as a failure, whatever the recorded hash is.
    if (digest.empty() || digest != record.hash) {
      log("STATE | VERIFY | File " + file.path().fullPath() + " failed verification");
      return false;
    }
  }
  return true;
}

// Undoes the install in two steps: it deletes the files listed in created_, then copies the
// backed-up files back. Problems on the way do not stop it, so as much as possible is restored;
// they clear `restored`, which decides the returned message and whether the backup is deleted.
std::string InstallUpdate::rollback() {
  std::optional<UpdateDescription> description = readDescription();
  if (!description) {
    keepFailedBackup();
    return kRollbackFailed;
  }
  // "rollback OK" is said only when the bundle really holds its old files again.
  bool restored = true;
  // Example: with five create actions for new paths and a failure at the third, the first two are
  // in created_ and get deleted. The other three are logged as not removed, but `restored` stays
  // true, as they were never written.
  for (const UpdateAction& action : description->create) {
    const std::string target_path = files::Path(installedPath(action.path)).fullPath();
    // What this run did not write is not its to remove: it was never there, or it is not ours.
    const bool ours = created_.count(action.path) > 0;
    const std::optional<std::string> contained =
        ours ? util::files::containedPath(app_dir_, action.path, /*followLast=*/false)
             : std::nullopt;
    if (contained && files::File(*contained).remove()) {
      log("STATE | ROLLBACK | Success to remove file " + target_path);
      continue;
    }
    log("STATE | ROLLBACK | Failed to remove file " + target_path);
    if (ours) {
      restored = false;
    }
  }

  const std::string backup_folder = backupPath();
  std::vector<data::File> files;
  // Without backup_made_ the folder could stem from an earlier run, and its files would be older
  // than the ones installed now.
  if (backup_made_ && PathPlatform::isDirectory(backup_folder)) {
    try {
      files = data::readDistributionContent(backup_folder);
    } catch (const std::exception&) {
      restored = false;
    }
  }
  log("STATE | ROLLBACK | Count files for rollback: " + std::to_string(files.size()));
  for (const data::File& file : files) {
    const files::File source(files::Path::join(backup_folder, file.path));
    const files::File target(installedPath(file.path));
    const std::string& source_path = source.path().fullPath();
    const std::string& target_path = target.path().fullPath();
    if (!PathPlatform::exist(source_path)) {
      log("STATE | ROLLBACK | file " + source_path + " is not exists");
      restored = false;
      continue;
    }
    // The content is compared before anything is copied. If the backup failed before the install
    // began, the files it had saved are still unchanged in the application, so they pass without a
    // single write, even on a full disk.
    const std::optional<std::string> contained = util::files::containedPath(app_dir_, file.path);
    // A file that the install never changed, or that holds its old bytes again, is restored
    // already.
    if (contained && (hasContent(*contained, file.size, file.hash) ||
                      copyFile(source_path, *contained, source_path))) {
      log("STATE | ROLLBACK | Success to copy file from " + source_path + " to " + target_path);
    } else {
      log("STATE | ROLLBACK | Failed to copy file from " + source_path + " to " + target_path);
      restored = false;
    }
  }

  files::Directory folder(backup_folder);
  // Without a backup folder made by this run, success is not reported, even if nothing above went
  // wrong.
  if (!backup_made_ || !folder.open()) {
    keepFailedBackup();
    return kRollbackFailed;
  }
  folder.close();
  if (!restored) {
    keepFailedBackup();
    return kRollbackFailed;
  }
  // The backup is deleted only once every file in it is known to be back in place; before that it
  // may be the only copy of the old files.
  folder.removeRecursive();
  description->state = UpdateState::ROLLBACKED;
  writeDescription(*description);
  return kRollbackOk;
}

// Moves the backup out of the way after a failed rollback. It has to run before cleanUp(), which
// may delete whatever is at backupPath(). Nothing is logged when there is no backup at all.
void InstallUpdate::keepFailedBackup() {
  const util::files::SetAsideResult kept = util::files::setAsideBackup(update_dir_);
  if (kept.renamed) {
    logToFile("The backup is kept in " + kept.path);
  } else if (kept.present) {
    logToFile("The backup could not be kept: " + kept.path);
  }
}

// Tries to remove the whole update folder first. If that is refused, it deletes the two
// description files and the backup folder one by one.
void InstallUpdate::cleanUp() {
  log("STATE | CLEAN | Cleaning..");
  if (util::files::removeUpdateFolder(update_dir_, app_dir_)) {
    return;
  }
  // The folder holds more than the update: only what the updater put there goes.
  logToFile("The update folder " + update_dir_ +
            " is not removed: it is the root, the home folder or holds the application");
  files::File(updateInfoPath()).remove();
  files::File(updateDistributionPath()).remove();
  // The backup folder gets its own check, because the refusal above concerned the folder around
  // it.
  if (util::files::mayRemoveRecursively(backupPath(), app_dir_)) {
    files::Directory(backupPath()).removeRecursive();
  }
}

// Copies the application into a temporary item and then swaps that copy in for the original.
// Errors are logged and not passed on, so run() continues with permissions and the restart either
// way.
void InstallUpdate::replaceBundle() {
  log("STATE | COPY | Try copy and replace installed application");
  // Declared outside the try block because the removal at the end still needs it. copy_made can be
  // true only after create() and copyItem() succeeded, so the pointer is set whenever it is used
  // there.
  std::unique_ptr<native::platform::FileManager> manager;
  const std::string copy = update_dir_ + lastComponent(app_dir_);
  // Set while a copy that this run made waits at `copy`: one left behind would make every later
  // replacement fail.
  bool copy_made = false;
  try {
    manager = native::platform::FileManager::create();
    std::string error;
    if (!manager->copyItem(app_dir_, copy, &error)) {
      throw std::runtime_error("Error from copy files to temp dir - " +
                               (error.empty() ? std::string("null") : error));
    }
    copy_made = true;
    error.clear();
    if (!manager->replaceItem(app_dir_, copy, &error)) {
      throw std::runtime_error("Error from replace to new application - " +
                               (error.empty() ? std::string("null") : error));
    }
    copy_made = false;  // It took the bundle's place.
  } catch (const std::bad_alloc& failure) {
    // std::bad_alloc derives from std::exception, so its handler has to stand before the general
    // one to be reached.
    log(std::string("ERROR | Operation failed with error ") + failure.what());
  } catch (const std::exception& failure) {
    log(std::string("ERROR | Operation failed with exception ") + failure.what());
  }
  if (copy_made && !manager->removeItem(copy)) {
    logToFile("The copy of the application cannot be removed: " + copy);
  }
}

// Makes the known programs executable, looking in a folder that depends on the platform. run()
// does not call it on Windows. A failure is logged and the next name is tried.
void InstallUpdate::setExecutePermissions() {
  const std::string folder = os_ == OperatingSystem::MACOS ? "Contents/MacOS" : "app/bin/remote";
  for (const std::string_view name : kExecutableNames) {
    const std::string relative = folder + "/" + std::string(name);
    const files::File program(installedPath(relative));
    // Not every name has to be present in an installation; a missing one is not an error.
    if (!PathPlatform::exist(program.path().fullPath())) {
      continue;
    }
    // chmod follows links: one that leads out of the bundle is not followed there.
    const std::optional<std::string> contained = util::files::containedPath(app_dir_, relative);
    // Mode 0755 lets the owner write and everyone read and execute.
    if (!contained || ::chmod(contained->c_str(), 0755) != 0) {
      log("ERROR: Failed to set exec permission on file " + program.path().name());
    }
  }
}

// Starts the main program from its fixed place inside the application folder and passes on the
// decoded appArgs. Lines handed to the callback go through log(), so --silent keeps them off the
// console as well.
void InstallUpdate::startApp() {
  log("STATE | RESTART | Restarting...");
  std::string program;
  switch (os_) {
    case OperatingSystem::MACOS:
      program = files::Path::join(app_dir_, "Contents", "MacOS", "Trevalin");
      break;
    case OperatingSystem::WINDOWS:
      program = files::Path::join(app_dir_, "app", "bin", "trevalin.exe");
      break;
    case OperatingSystem::LINUX:
      program = files::Path::join(app_dir_, "app", "bin", "trevalin");
      break;
  }
  ContextPlatform::runProcess(app_pid_, files::Path(program).fullPath(), false, app_args_,
                              [this](const std::string& line) { log(line); });
}

// Backup, install and rollback all copy through here. Backup and rollback pass the source itself
// as modeSource; the install passes the file it moved aside, if there is one.
bool InstallUpdate::copyFile(const std::string& from,
                             const std::string& to,
                             const std::string& modeSource) {
  return util::files::replaceFileWithCopy(from, to, modeSource);
}

// True for an existing file that belongs to the updater itself, when it runs as a process on a
// system other than macOS. The name is lowercased and searched for each entry as a substring, so
// the entries must be lowercase, and an entry "abc" would also match "ABC-1.dll".
bool InstallUpdate::isNeedRenameToOld(const files::File& file) const {
  const std::string name = lowerCase(file.path().name());
  bool own = false;
  for (const std::string_view self : kSelfFileNames) {
    own = own || name.find(self) != std::string::npos;
  }
  return own && is_process_ && PathPlatform::exist(file.path().fullPath()) &&
         os_ != OperatingSystem::MACOS;
}

// --silent suppresses the console output alone; the message reaches the logger in both cases.
void InstallUpdate::log(const std::string& message, bool err) {
  static_cast<void>(err);
  if (!silent_) {
    printLine(message);
  }
  util::Logger::instance().log(message);
}

// For details that belong in the log but not on the console, whether or not --silent is set.
void InstallUpdate::logToFile(const std::string& message) {
  util::Logger::instance().log(message);
}

// Reads the file anew on each call and keeps no copy, so a caller sees the state last written. The
// result is empty when no description could be read.
std::optional<UpdateDescription> InstallUpdate::readDescription() const {
  return util::files::readUpdateDescription(updateInfoPath());
}

void InstallUpdate::writeDescription(const UpdateDescription& description) {
  std::string error;
  // The install goes on either way: stopping half way would leave the bundle half replaced.
  if (!util::files::writeUpdateDescription(updateInfoPath(), description, &error)) {
    logToFile("Cannot write update.json: " + error);
  }
}

std::string InstallUpdate::updateInfoPath() const {
  return util::files::updateInfoPath(update_dir_);
}

std::string InstallUpdate::updateDistributionPath() const {
  return util::files::updateDistributionPath(update_dir_);
}

std::string InstallUpdate::backupPath() const {
  return util::files::backupFolderPath(update_dir_);
}

// Gives the type of the entry itself, not of a link's target, so a dangling link counts as
// present. The result is empty both for a missing entry and for a path that leads out of the
// application. backup() and installFiles() both rely on it to tell an overwritten file from a new
// one.
std::optional<mode_t> InstallUpdate::installedEntryType(const std::string& relative) const {
  const std::optional<std::string> contained =
      util::files::containedPath(app_dir_, relative, /*followLast=*/false);
  struct stat st {};
  if (!contained || ::lstat(contained->c_str(), &st) != 0) {
    return std::nullopt;
  }
  return st.st_mode;
}

// Only the new files come from here; update.json, dist.json and the backup stay under update_dir_.
// With "/s" as the service folder and "5" as the update name, "app/a.jar" is read from
// "/s/5/app/a.jar".
std::string InstallUpdate::downloadFolder() const {
  return service_update_dir_ ? *service_update_dir_ : update_dir_;
}

// Joins the paths without checking that the result stays inside the application. Callers that
// change files test the relative path with containedPath() first.
std::string InstallUpdate::installedPath(const std::string& relative) const {
  return files::Path::join(app_dir_, relative);
}

}  // namespace com::quorvex::updater::commands
