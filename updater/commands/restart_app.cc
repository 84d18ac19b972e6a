/*
 * Polls a process until it is gone, then launches the executable found inside the installation
 * folder with the forwarded arguments. Parsing must fill the fields before run, while the platform
 * read at construction decides where the executable lies.
 */
#include "updater/commands/restart_app.h"

#include <CLI/CLI.hpp>

#include "updater/commands/option_kinds.h"
#include "updater/native/util/context_platform.h"
#include "updater/native/util/files/path.h"

namespace com::quorvex::updater::commands {

RestartApp::RestartApp()
    : Command("restart-app", "Close and restart app"),
      os_(native::util::ContextPlatform::operatingSystem()) {}

void RestartApp::declareOptions(CLI::App& app) {
  addFolderOption(app, "--appDir,-a", app_dir_, "Application installation dir");
  addIntegerOption(app, "--appPid,-p", app_pid_, "App process PID", Presence::kRequired,
                   /*nonNegative=*/true);
  addBase64Arguments(app, "appArgs", app_args_);
  app.add_flag("--silent,-s", silent_, "Run silent");
}

void RestartApp::run() {
  using native::util::ContextPlatform;
  namespace files = native::util::files;
  // Process id 0 means there is nothing to wait for, so the launch follows at once.
  if (app_pid_ != 0) {
    print("RESTART | WAITING | Waiting app closes...");
    // The check comes before the sleep: a process that is already gone prints no polling line, and
    // one that ends during a sleep is noticed only after it.
    while (ContextPlatform::isProcessAlive(app_pid_)) {
      print("RESTART | INFO | Waiting...");
      ContextPlatform::sleep(2);
    }
  }
  print("RESTART | RESTART | Starting app...");
  std::string program;
  switch (os_) {
    case native::data::enums::OperatingSystem::MACOS:
      program = files::Path::join(app_dir_, "Contents", "MacOS", "Trevalin");
      break;
    case native::data::enums::OperatingSystem::WINDOWS:
      program = files::Path::join(app_dir_, "app", "bin", "trevalin.exe");
      break;
    case native::data::enums::OperatingSystem::LINUX:
      program = files::Path::join(app_dir_, "app", "bin", "trevalin");
      break;
  }
  ContextPlatform::runProcess(app_pid_, files::Path(program).fullPath(), false, app_args_);
}

void RestartApp::print(const std::string& line) {
  if (!silent_) {
    printLine(line);
  }
}

}  // namespace com::quorvex::updater::commands
