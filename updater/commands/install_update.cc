#include "updater/commands/install_update.h"

#include <CLI/CLI.hpp>

#include "updater/commands/option_kinds.h"
#include "updater/native/util/context_platform.h"
#include "updater/util/logger.h"

namespace com::quorvex::updater::commands {

InstallUpdate::InstallUpdate()
    : Command("install-update", "Install downloaded update"),
      os_(native::util::ContextPlatform::operatingSystem()) {}

void InstallUpdate::declareOptions(CLI::App& app) {
  // "-h" names --updateDirForDownload here, so help is "--help" alone.
  app.set_help_flag("--help", "Print this help message and exit");
  addIntegerOption(app, "--appPid,-p", app_pid_, "App process PID", Presence::kRequired,
                   /*nonNegative=*/true);
  addBase64Option(app, "--appDir,-a", app_dir_, "Application installation dir");
  addBase64Option(app, "--updateDir,-i", update_dir_, "Directory with downloaded update");
  addBase64Arguments(app, "appArgs", app_args_);
  addBase64Option(app, "--logDir,-l", log_dir_, "Directory for update log");
  addBase64Option(app, "--updateDirForDownload,-h", service_update_dir_,
                  "Directory for background service update download");
  app.add_flag("--silent,-s", silent_, "Run silent");
  app.add_flag("--isProcess,-e", is_process_, "Run updater as process");
  app.add_flag("--withRuntime,-r", with_runtime_,
               "If flag is set then installation process will be do on runtime without waiting "
               "for an exit the application");
}

void InstallUpdate::run() {}

void InstallUpdate::log(const std::string& message, bool err) {
  static_cast<void>(err);
  if (!silent_) {
    printLine(message);
  }
  util::Logger::instance().log(message);
}

}  // namespace com::quorvex::updater::commands
