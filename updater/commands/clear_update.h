#ifndef UPDATER_COMMANDS_CLEAR_UPDATE_H_
#define UPDATER_COMMANDS_CLEAR_UPDATE_H_

#include <string>

#include "updater/commands/command.h"

namespace com::quorvex::updater::commands {

// clear-update: removes the ".old" files that an installation set aside.
class ClearUpdate : public Command {
 public:
  ClearUpdate();

  void declareOptions(CLI::App& app) override;
  void run() override;

  const std::string& appDir() const { return app_dir_; }

 private:
  std::string app_dir_;
};

}  // namespace com::quorvex::updater::commands

#endif  // UPDATER_COMMANDS_CLEAR_UPDATE_H_
