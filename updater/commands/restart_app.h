#ifndef UPDATER_COMMANDS_RESTART_APP_H_
#define UPDATER_COMMANDS_RESTART_APP_H_

#include <cstdint>
#include <string>
#include <vector>

#include "updater/commands/command.h"
#include "updater/native/data/enums/operating_system.h"

namespace com::quorvex::updater::commands {

// restart-app: waits for the application's process to end, then starts the application again.
class RestartApp : public Command {
 public:
  RestartApp();

  void declareOptions(CLI::App& app) override;
  void run() override;

  const std::string& appDir() const { return app_dir_; }
  int32_t appPid() const { return app_pid_; }
  const std::vector<std::string>& appArgs() const { return app_args_; }
  bool silent() const { return silent_; }
  native::data::enums::OperatingSystem os() const { return os_; }

 private:
  // Standard output only, unless --silent.
  void print(const std::string& line);

  std::string app_dir_;
  int32_t app_pid_ = 0;
  std::vector<std::string> app_args_;
  bool silent_ = false;
  native::data::enums::OperatingSystem os_;
};

}  // namespace com::quorvex::updater::commands

#endif  // UPDATER_COMMANDS_RESTART_APP_H_
