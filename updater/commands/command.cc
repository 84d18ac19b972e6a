/*
 * Shared base of the commands: it holds their name and help text, bounds retry counts and passes
 * progress lines to the console.
 */
#include "updater/commands/command.h"

#include <algorithm>

#include "updater/util/console.h"

namespace com::quorvex::updater::commands {

Command::Command(std::string name, std::string help)
    : name_(std::move(name)), help_(std::move(help)) {}

Command::~Command() = default;

int32_t Command::attemptLimit(int32_t tryCount) {
  // For example, -3 and 0 give 1, 4 stays 4, and 25 gives 10.
  return std::clamp<int32_t>(tryCount, 1, 10);
}

void Command::printLine(const std::string& line) {
  util::Console::printLine(line);
}

}  // namespace com::quorvex::updater::commands
