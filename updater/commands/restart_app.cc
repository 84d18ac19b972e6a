#include "updater/commands/restart_app.h"

#include <CLI/CLI.hpp>

#include "updater/commands/option_kinds.h"
#include "updater/native/util/context_platform.h"

namespace com::quorvex::updater::commands {

RestartApp::RestartApp()
    : Command("restart-app", "Close and restart app"),
      os_(native::util::ContextPlatform::operatingSystem()) {}

void RestartApp::declareOptions(CLI::App& app) {
  addBase64Option(app, "--appDir,-a", app_dir_, "Application installation dir");
  addIntegerOption(app, "--appPid,-p", app_pid_, "App process PID", Presence::kRequired,
                   /*nonNegative=*/true);
  addBase64Arguments(app, "appArgs", app_args_);
  app.add_flag("--silent,-s", silent_, "Run silent");
}

void RestartApp::run() {}

}  // namespace com::quorvex::updater::commands
