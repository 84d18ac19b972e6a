#ifndef UPDATER_COMMANDS_OPTION_KINDS_H_
#define UPDATER_COMMANDS_OPTION_KINDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace com::quorvex::updater::commands {

// The value kinds of the command line. Decoding happens while parsing: a value that does not
// decode is a usage error of its option, and the command never starts.
enum class Presence {
  kRequired,
  kOptional,
};

// Standard Base64 of UTF-8 text (paths and application arguments survive the command line
// unchanged); characters outside the alphabet are a usage error.
CLI::Option* addBase64Option(CLI::App& app,
                             const std::string& names,
                             std::string& target,
                             const std::string& help);
CLI::Option* addBase64Option(CLI::App& app,
                             const std::string& names,
                             std::optional<std::string>& target,
                             const std::string& help);
// A folder given as Base64 text: an empty folder is a usage error, since the empty text would
// name the working directory.
CLI::Option* addFolderOption(CLI::App& app,
                             const std::string& names,
                             std::string& target,
                             const std::string& help);
CLI::Option* addFolderOption(CLI::App& app,
                             const std::string& names,
                             std::optional<std::string>& target,
                             const std::string& help);
// Zero or more positional Base64 values.
CLI::Option* addBase64Arguments(CLI::App& app,
                                const std::string& name,
                                std::vector<std::string>& target);

// The raw text.
CLI::Option* addTextOption(CLI::App& app,
                           const std::string& names,
                           std::string& target,
                           const std::string& help);
CLI::Option* addTextOption(CLI::App& app,
                           const std::string& names,
                           std::optional<std::string>& target,
                           const std::string& help);

// A decimal 32-bit integer ("+" or "-" allowed; no other bases). With `nonNegative`, a value
// below 0 is a usage error.
CLI::Option* addIntegerOption(CLI::App& app,
                              const std::string& names,
                              int32_t& target,
                              const std::string& help,
                              Presence presence,
                              bool nonNegative);

// "false" in any case gives false, any other text true; the value itself is mandatory.
CLI::Option* addVerificationSwitch(CLI::App& app,
                                   const std::string& names,
                                   bool& target,
                                   const std::string& help);

}  // namespace com::quorvex::updater::commands

#endif  // UPDATER_COMMANDS_OPTION_KINDS_H_
