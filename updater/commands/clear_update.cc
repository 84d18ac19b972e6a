/*
 * Lists what lies under the chosen application folder and deletes entries whose names end in .old.
 * The parser must have filled the folder option before run starts. A failed listing or removal
 * ends the run with an ERROR line and a normal return, so callers must read the output rather than
 * the exit status.
 */
#include "updater/commands/clear_update.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <vector>

#include "updater/commands/option_kinds.h"
#include "updater/data/distribution_content.h"
#include "updater/native/util/files/file.h"
#include "updater/native/util/files/path.h"
#include "updater/util/files/contained_path.h"

namespace com::quorvex::updater::commands {

ClearUpdate::ClearUpdate() : Command("clear-update", "Clear update") {}

void ClearUpdate::declareOptions(CLI::App& app) {
  addFolderOption(app, "--appDir,-a", app_dir_, "Application installation dir");
}

void ClearUpdate::run() {
  namespace files = native::util::files;
  printLine("BEGIN | Updater clear .old files");
  std::vector<data::File> list;
  try {
    list = data::readDistributionContent(app_dir_);
  } catch (const std::exception&) {
    printLine("ERROR | Clean failed");
    return;
  }
  for (const data::File& file : list) {
    const files::Path path(files::Path::join(app_dir_, file.path));
    std::string name = path.name();
    for (char& c : name) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The size test keeps the subtraction from wrapping. README.OLD is readme.old by now, 10
    // characters, so the compare starts at 6 and matches.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".old") != 0) {
      continue;
    }
    // The walk follows links to folders; what lies outside the bundle is not ours to delete.
    const std::optional<std::string> contained =
        util::files::containedPath(app_dir_, file.path, /*followLast=*/false);
    if (!contained) {
      continue;
    }
    // The first failed removal stops the loop; files already deleted stay deleted.
    if (!files::File(*contained).remove()) {
      printLine("ERROR | Clean failed");
      return;
    }
  }
  printLine("END | OK | Files cleaned");
}

}  // namespace com::quorvex::updater::commands
