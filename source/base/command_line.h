#ifndef BASE_COMMAND_LINE_H
#define BASE_COMMAND_LINE_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// A program's command line as UTF-16 text: the program, switches with values and positional
// arguments. A switch is an argument that starts with "--", "-" or "/" and has more after it; its
// name is the text up to the first "=" without the prefix, lower-cased the same way for every
// user, and its value the rest. A bare "--" ends the switches.
class CommandLine {
 public:
  enum NoProgram { NO_PROGRAM };

  explicit CommandLine(NoProgram no_program);
  explicit CommandLine(const std::filesystem::path& program);
  CommandLine(int argc, const char16_t* const* argv);
  // Texts that are not valid UTF-8 become empty.
  CommandLine(int argc, const char* const* argv);
  explicit CommandLine(const std::vector<std::u16string>& argv);

  CommandLine(CommandLine&& other) noexcept;
  CommandLine& operator=(CommandLine&& other) noexcept;
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  ~CommandLine();

  // The process-wide instance. init creates it once and returns false when it already exists.
  static bool init(int argc, const char* const* argv);
  static CommandLine* forCurrentProcess();
  static bool isInitializedForCurrentProcess();
  static void reset();

  std::filesystem::path program() const;
  void setProgram(const std::filesystem::path& program);

  // Only the program, no switches.
  bool isEmpty() const;

  // |name| is matched exactly: lower case, without prefix.
  bool hasSwitch(std::u16string_view name) const;
  // A shared empty string when the switch is missing.
  const std::u16string& switchValue(std::u16string_view name) const;
  std::filesystem::path switchValuePath(std::u16string_view name) const;

  // The positional arguments, without the "--" that ended the switches.
  std::vector<std::u16string> args() const;

  // The program and the arguments, joined by blanks; nothing is quoted. The flag has no effect.
  std::u16string commandLineStringInternal(bool quote_placeholders = false) const;
  std::u16string argumentsStringInternal(bool quote_placeholders = false) const;

  void initFromArgv(const std::vector<std::u16string>& argv);
  void initFromArgv(int argc, const char16_t* const* argv);
  void initFromArgv(int argc, const char* const* argv);

  // |switch_string| may carry a prefix; it is lower-cased, and a switch added again keeps its
  // last value. The switch is placed before the positional arguments.
  void appendSwitch(std::u16string_view switch_string);
  void appendSwitch(std::u16string_view switch_string, std::u16string_view value);
  void appendSwitchPath(std::u16string_view switch_string, const std::filesystem::path& value);
  // Forgets the value; the printed line keeps the switch.
  void removeSwitch(std::u16string_view name);

  void appendArg(std::u16string_view arg);
  void appendArgPath(const std::filesystem::path& path);

 private:
  std::vector<std::u16string> argv_;
  std::map<std::u16string, std::u16string, std::less<>> switches_;
  uint64_t begin_args_ = 1;
};

}  // namespace base

#endif  // BASE_COMMAND_LINE_H
