#ifndef UPDATER_COMMANDS_INSTALL_UPDATE_H_
#define UPDATER_COMMANDS_INSTALL_UPDATE_H_

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "updater/commands/command.h"
#include "updater/data/update_description.h"
#include "updater/native/data/enums/operating_system.h"
#include "updater/native/util/files/file.h"

namespace com::quorvex::updater::commands {

// install-update: backs up, installs and verifies the downloaded update, rolls back on failure,
// cleans up and restarts the application.
class InstallUpdate : public Command {
 public:
  // Support programs in the bundle whose execute permission is restored after an installation.
  static constexpr std::array<std::string_view, 4> kExecutableNames = {
      "wvn_client", "wvn_host", "wvn_desktop_agent", "wvn_clipboard_agent"};
  static constexpr std::array<std::string_view, 4> kWindowsExecutableNames = {
      "wvn_clipboard_agent.exe", "wvn_desktop_agent.exe", "wvn_host.exe", "wvn_client.exe"};
  // The updater's own files (set aside under ".old" on other systems, never on macOS).
  static constexpr std::array<std::string_view, 3> kSelfFileNames = {"updater", "libcurl",
                                                                     "vcruntime140"};

  InstallUpdate();

  void declareOptions(CLI::App& app) override;
  void run() override;

  int32_t appPid() const { return app_pid_; }
  const std::string& appDir() const { return app_dir_; }
  const std::string& updateDir() const { return update_dir_; }
  const std::vector<std::string>& appArgs() const { return app_args_; }
  const std::optional<std::string>& logDir() const { return log_dir_; }
  const std::optional<std::string>& serviceUpdateDir() const { return service_update_dir_; }
  bool silent() const { return silent_; }
  bool isProcess() const { return is_process_; }
  bool withRuntime() const { return with_runtime_; }
  native::data::enums::OperatingSystem os() const { return os_; }

 protected:
  // Writes the line to standard output unless --silent is set, and always hands it to the
  // logger.
  void log(const std::string& message, bool err = false);

 private:
  // The phases, in the order run() takes them.
  void backup();
  void backupFailed();
  void waitForApplication();
  // True when every file was copied in (removals may have failed).
  bool installFiles();
  bool verify();
  // The rollback's result line.
  std::string rollback();
  void cleanUp();
  void replaceBundle();
  void setExecutePermissions();
  void startApp();

  // Copies `from` to `to` through a new file beside `to`; `to` gets the permission bits of
  // `modeSource` when given, else keeps its own (a new file: 0666 less the umask).
  bool copyFile(const std::string& from, const std::string& to, const std::string& modeSource);
  bool isNeedRenameToOld(const native::util::files::File& file) const;
  // A line for the log file only.
  void logToFile(const std::string& message);
  // update.json, or none when it is missing or unreadable.
  std::optional<data::UpdateDescription> readDescription() const;
  void writeDescription(const data::UpdateDescription& description);
  // The backup that could not be put back stays in the update folder under a name of its own.
  void keepFailedBackup();

  std::string updateInfoPath() const;
  std::string updateDistributionPath() const;
  std::string backupPath() const;
  std::string downloadFolder() const;
  std::string installedPath(const std::string& relative) const;
  // The type bits of what lies at `relative` in the bundle (the last component not followed);
  // none when nothing is there or the path leads out of the bundle.
  std::optional<mode_t> installedEntryType(const std::string& relative) const;

  // Set once this run has set aside an earlier backup and begun one of its own: only that backup
  // is ever put back.
  bool backup_made_ = false;
  // The files of the create list that this run wrote: only those are the rollback's to remove.
  std::set<std::string> created_;

  int32_t app_pid_ = 0;
  std::string app_dir_;
  std::string update_dir_;
  std::vector<std::string> app_args_;
  std::optional<std::string> log_dir_;
  std::optional<std::string> service_update_dir_;
  bool silent_ = false;
  bool is_process_ = false;
  bool with_runtime_ = false;
  native::data::enums::OperatingSystem os_;
};

}  // namespace com::quorvex::updater::commands

#endif  // UPDATER_COMMANDS_INSTALL_UPDATE_H_
