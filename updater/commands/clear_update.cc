#include "updater/commands/clear_update.h"

#include <CLI/CLI.hpp>

#include "updater/commands/option_kinds.h"

namespace com::quorvex::updater::commands {

ClearUpdate::ClearUpdate() : Command("clear-update", "Clear update") {}

void ClearUpdate::declareOptions(CLI::App& app) {
  addBase64Option(app, "--appDir,-a", app_dir_, "Application installation dir");
}

void ClearUpdate::run() {}

}  // namespace com::quorvex::updater::commands
