#ifndef UPDATER_COMMANDS_APPLICATION_H_
#define UPDATER_COMMANDS_APPLICATION_H_

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "updater/commands/command.h"

namespace CLI {
class App;
}  // namespace CLI

namespace com::quorvex::updater::commands {

// The root command "updater": it has no options of its own and dispatches to its six
// subcommands. Exit status: 0 after a command that returned and after help, 1 on a usage error,
// the low byte of a ProgramResult's code, and 1 after a failure that no command caught (its
// description goes to standard error).
class Application {
 public:
  static constexpr const char* kName = "updater";
  static constexpr const char* kHelp = "Ostrel-Trevalin updater";
  // "_" + the root's name upper-cased with "-" as "_" + "_COMPLETE".
  static constexpr const char* kCompletionVariable = "_UPDATER_COMPLETE";

  // The six commands, in the order of the help listing.
  Application();
  // A tree of other commands (tests use it to see how outcomes become exit statuses).
  explicit Application(std::vector<std::unique_ptr<Command>> commands);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The whole entry: shell completion, parsing and the chosen command's run.
  int main(int argc, const char* const* argv);

  // Parses `args` (the arguments after the program name). None when a command was chosen and
  // every value decoded; otherwise the exit status, after help went to `out` or the usage error
  // to `err`. Secrets of the command line never reach either.
  std::optional<int> parse(const std::vector<std::string>& args,
                           std::ostream& out,
                           std::ostream& err);
  // The command that parse() chose, or none.
  Command* selectedCommand() const { return selected_; }
  // Runs the chosen command and maps its outcome to the exit status.
  int runSelected(std::ostream& err);

  // The completion script for `shell`, or none for a shell that has none.
  std::optional<std::string> completionScript(const std::string& shell,
                                              const std::string& programName) const;

  const std::vector<std::unique_ptr<Command>>& commands() const { return commands_; }

 private:
  std::unique_ptr<CLI::App> root_;
  std::vector<std::unique_ptr<Command>> commands_;
  std::vector<std::pair<CLI::App*, Command*>> subcommands_;
  Command* selected_ = nullptr;
  // Values that must never be shown: what --proxyPassword was given.
  std::vector<std::string> secrets_;
};

}  // namespace com::quorvex::updater::commands

#endif  // UPDATER_COMMANDS_APPLICATION_H_
