#ifndef UPDATER_COMMANDS_COMMAND_H_
#define UPDATER_COMMANDS_COMMAND_H_

#include <cstdint>
#include <string>

namespace CLI {
class App;
}  // namespace CLI

namespace com::quorvex::updater::commands {

// One subcommand of the program: its options, filled by the parser, and its run operation. run
// returns normally (exit status 0) or throws ProgramResult.
class Command {
 public:
  Command(std::string name, std::string help);
  virtual ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  const std::string& name() const { return name_; }
  const std::string& help() const { return help_; }

  // Declares the options in the order of the help listing.
  virtual void declareOptions(CLI::App& app) = 0;
  virtual void run() = 0;

  // The number of attempts that a try count allows: at least 1, at most 10.
  static int32_t attemptLimit(int32_t tryCount);

 protected:
  // A progress line on standard output, flushed at once.
  static void printLine(const std::string& line);

 private:
  std::string name_;
  std::string help_;
};

}  // namespace com::quorvex::updater::commands

#endif  // UPDATER_COMMANDS_COMMAND_H_
