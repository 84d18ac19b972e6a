#include "updater/commands/prepare_install_update.h"

#include <CLI/CLI.hpp>

#include "updater/commands/option_kinds.h"
#include "updater/native/util/context_platform.h"
#include "updater/util/logger.h"

namespace com::quorvex::updater::commands {

PrepareInstallUpdate::PrepareInstallUpdate()
    : Command("prepare-install-update", "Preparing to install the update"),
      os_(native::util::ContextPlatform::operatingSystem()) {}

void PrepareInstallUpdate::declareOptions(CLI::App& app) {
  addBase64Option(app, "--appDir,-a", app_dir_, "Application installation dir");
  addBase64Option(app, "--updateDir,-i", update_dir_, "Directory with downloaded update");
  addBase64Arguments(app, "appArgs", app_args_);
  app.add_flag("--silent,-s", silent_, "Run silent");
  addBase64Option(app, "--logDir,-l", log_dir_, "Directory for update log");
  app.add_flag("--withRuntime,-r", with_runtime_,
               "If flag is set then installation process will be do on runtime without waiting "
               "for an exit the application");
}

void PrepareInstallUpdate::run() {
  constexpr const char* kBegin = "BEGIN | Updater start work";
  if (!silent_) {
    printLine(kBegin);
  }
  // No log path is set here, so the logger writes this line nowhere.
  util::Logger::instance().log(kBegin);
  // The start script that this step writes exists only on Windows; elsewhere it has no work.
}

}  // namespace com::quorvex::updater::commands
