#include "updater/commands/application.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

#include "updater/commands/check_update.h"
#include "updater/commands/clear_update.h"
#include "updater/commands/completion_script.h"
#include "updater/commands/download_update.h"
#include "updater/commands/install_update.h"
#include "updater/commands/prepare_install_update.h"
#include "updater/commands/program_result.h"
#include "updater/commands/restart_app.h"
#include "updater/util/redaction.h"

namespace com::quorvex::updater::commands {

namespace {

constexpr std::string_view kPasswordOption = "--proxyPassword";

// The values given to --proxyPassword, in either form ("--proxyPassword x", "--proxyPassword=x").
std::vector<std::string> secretsOf(const std::vector<std::string>& args) {
  std::vector<std::string> secrets;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == kPasswordOption && i + 1 < args.size()) {
      secrets.push_back(args[i + 1]);
    } else if (arg.size() > kPasswordOption.size() &&
               arg.compare(0, kPasswordOption.size(), kPasswordOption) == 0 &&
               arg[kPasswordOption.size()] == '=') {
      secrets.push_back(arg.substr(kPasswordOption.size() + 1));
    }
  }
  return secrets;
}

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::unique_ptr<Command>> defaultCommands() {
  std::vector<std::unique_ptr<Command>> commands;
  commands.push_back(std::make_unique<ClearUpdate>());
  commands.push_back(std::make_unique<CheckUpdate>());
  commands.push_back(std::make_unique<DownloadUpdate>());
  commands.push_back(std::make_unique<PrepareInstallUpdate>());
  commands.push_back(std::make_unique<InstallUpdate>());
  commands.push_back(std::make_unique<RestartApp>());
  return commands;
}

}  // namespace

Application::Application() : Application(defaultCommands()) {}

Application::Application(std::vector<std::unique_ptr<Command>> commands)
    : root_(std::make_unique<CLI::App>(kHelp, kName)), commands_(std::move(commands)) {
  root_->require_subcommand(1);
  for (const std::unique_ptr<Command>& command : commands_) {
    CLI::App* sub = root_->add_subcommand(command->name(), command->help());
    command->declareOptions(*sub);
    subcommands_.emplace_back(sub, command.get());
  }
}

Application::~Application() = default;

int Application::main(int argc, const char* const* argv) {
  const std::string program = argc > 0 && argv[0] ? baseName(argv[0]) : std::string(kName);
  if (const char* shell = std::getenv(kCompletionVariable)) {
    const std::optional<std::string> script = completionScript(shell, program);
    if (!script) {
      std::cerr << "Unsupported shell for completion: " << shell
                << " (supported: bash, zsh, fish)\n";
      return 1;
    }
    std::cout << *script << std::flush;
    return 0;
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i] ? argv[i] : "");
  }
  if (const std::optional<int> status = parse(args, std::cout, std::cerr)) {
    return *status;
  }
  return runSelected(std::cerr);
}

std::optional<int> Application::parse(const std::vector<std::string>& args,
                                      std::ostream& out,
                                      std::ostream& err) {
  selected_ = nullptr;
  secrets_ = secretsOf(args);
  root_->failure_message([secrets = secrets_](const CLI::App*, const CLI::Error& error) {
    return util::redactSecrets(error.what(), secrets) + "\nRun with --help for more information.\n";
  });
  std::vector<const char*> argv;
  argv.push_back(kName);
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
  }
  try {
    root_->parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    const int code = root_->exit(error, out, err);
    return code == static_cast<int>(CLI::ExitCodes::Success) ? 0 : 1;
  }
  for (const auto& [sub, command] : subcommands_) {
    if (sub->parsed()) {
      selected_ = command;
      return std::nullopt;
    }
  }
  err << "A subcommand is required\n";
  return 1;
}

int Application::runSelected(std::ostream& err) {
  if (!selected_) {
    return 1;
  }
  try {
    selected_->run();
    return 0;
  } catch (const ProgramResult& result) {
    return result.exitStatus();
  } catch (const std::exception& failure) {
    err << selected_->name() << " failed: " << util::redactSecrets(failure.what(), secrets_)
        << std::endl;
    return 1;
  }
}

std::optional<std::string> Application::completionScript(const std::string& shell,
                                                         const std::string& programName) const {
  std::vector<std::string> programs{kName};
  if (!programName.empty() && programName != kName) {
    programs.push_back(programName);
  }
  return commands::completionScript(*root_, shell, programs);
}

}  // namespace com::quorvex::updater::commands
