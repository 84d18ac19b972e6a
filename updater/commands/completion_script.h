#ifndef UPDATER_COMMANDS_COMPLETION_SCRIPT_H_
#define UPDATER_COMMANDS_COMPLETION_SCRIPT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}  // namespace CLI

namespace com::quorvex::updater::commands {

// A shell completion script for the command tree: the subcommands, then each one's options.
// `shell` is "bash", "zsh" or "fish" (a "_source" suffix is accepted too); none for any other.
// The script completes every name in `programNames`.
std::optional<std::string> completionScript(const CLI::App& root,
                                            std::string_view shell,
                                            const std::vector<std::string>& programNames);

}  // namespace com::quorvex::updater::commands

#endif  // UPDATER_COMMANDS_COMPLETION_SCRIPT_H_
