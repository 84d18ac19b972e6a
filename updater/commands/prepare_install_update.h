/*
 * Keeps the parsed command line of one updater step together with the platform it was created on.
 * declareOptions ties the private fields to the parser, so the accessors carry the caller's values
 * only after parsing. run comes last and reads nothing but the silent flag.
 */
#ifndef UPDATER_COMMANDS_PREPARE_INSTALL_UPDATE_H_
#define UPDATER_COMMANDS_PREPARE_INSTALL_UPDATE_H_

#include <optional>
#include <string>
#include <vector>

#include "updater/commands/command.h"
#include "updater/native/data/enums/operating_system.h"

namespace com::quorvex::updater::commands {

// prepare-install-update: the step before install-update; on macOS it only announces itself.
class PrepareInstallUpdate : public Command {
 public:
  PrepareInstallUpdate();

  void declareOptions(CLI::App& app) override;
  void run() override;

  const std::string& appDir() const { return app_dir_; }
  const std::string& updateDir() const { return update_dir_; }
  const std::vector<std::string>& appArgs() const { return app_args_; }
  bool silent() const { return silent_; }
  const std::optional<std::string>& logDir() const { return log_dir_; }
  bool withRuntime() const { return with_runtime_; }
  native::data::enums::OperatingSystem os() const { return os_; }

 private:
  std::string app_dir_;
  std::string update_dir_;
  std::vector<std::string> app_args_;
  bool silent_ = false;
  // Starts as nullopt, so a log folder that was not given differs from one that was.
  std::optional<std::string> log_dir_;
  bool with_runtime_ = false;
  // Taken from ContextPlatform in the constructor; no option changes it.
  native::data::enums::OperatingSystem os_;
};

}  // namespace com::quorvex::updater::commands

#endif  // UPDATER_COMMANDS_PREPARE_INSTALL_UPDATE_H_
