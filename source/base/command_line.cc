/*
 * Parses an argument vector into two records: a list of texts that prints the line again, and a
 * map from lower-cased switch names to values that answers lookups. The constructors that take an
 * argument vector hand it to initFromArgv, which passes each argument on to appendSwitch or
 * appendArg. The list keeps the order program, switches, positional arguments, with begin_args_ as
 * the index of the first positional one. A process-wide instance sits in one static slot, empty
 * until init and again after reset.
 */
#include "base/command_line.h"

#include "base/strings/string_util.h"
#include "base/strings/string_util_icu.h"

namespace base {

namespace {

constexpr std::u16string_view kSwitchTerminator = u"--";
constexpr char16_t kSwitchValueSeparator = u'=';

// The slot is allocated once and not freed, so it stays usable while other statics are destroyed
// at exit. Callers get a reference, which lets init fill it and reset empty it.
std::unique_ptr<CommandLine>& currentProcessCommandLine() {
  static std::unique_ptr<CommandLine>* const command_line = new std::unique_ptr<CommandLine>();
  return *command_line;
}

// "--" first, then "-" or "/"; 0 for none.
size_t switchPrefixLength(std::u16string_view text) {
  // The two-character prefix must be tested first, or "--x" would match "-" and give the name
  // "-x".
  if (text.size() >= 2 && text[0] == u'-' && text[1] == u'-')
    return 2;
  if (!text.empty() && (text[0] == u'-' || text[0] == u'/'))
    return 1;
  return 0;
}

// Splits a switch argument into its switch string (prefix kept) and its value.
bool isSwitch(std::u16string_view text,
              std::u16string_view* switch_string,
              std::u16string_view* value) {
  const size_t prefix_length = switchPrefixLength(text);
  if (prefix_length == 0 || prefix_length == text.size())
    return false;
  // Only the first "=" separates: "--x=1=2" gives "--x" and "1=2". Without one, find returns npos
  // and substr takes the whole text. Both results are views into text, which must outlive them.
  const size_t separator = text.find(kSwitchValueSeparator);
  *switch_string = text.substr(0, separator);
  *value =
      separator == std::u16string_view::npos ? std::u16string_view() : text.substr(separator + 1);
  return true;
}

std::u16string trimmed(std::u16string_view text) {
  return std::u16string(trimWhitespace(text, TRIM_ALL));
}

std::u16string pathToUtf16(const std::filesystem::path& path) {
  return utf16FromUtf8(path.native());
}

std::filesystem::path utf16ToPath(std::u16string_view text) {
  return std::filesystem::path(utf8FromUtf16(text));
}

std::vector<std::u16string> utf8ToArgv(int argc, const char* const* argv) {
  std::vector<std::u16string> result;
  // A null argv gives an empty list, and a null entry becomes an empty text so that later
  // arguments keep their positions.
  for (int i = 0; argv && i < argc; ++i)
    result.push_back(argv[i] ? utf16FromUtf8(argv[i]) : std::u16string());
  return result;
}

std::vector<std::u16string> utf16ToArgv(int argc, const char16_t* const* argv) {
  std::vector<std::u16string> result;
  for (int i = 0; argv && i < argc; ++i)
    result.push_back(argv[i] ? std::u16string(argv[i]) : std::u16string());
  return result;
}

}  // namespace

// argv_(1) makes one empty text. Each constructor starts this way because program and setProgram
// access argv_[0] without a check.
CommandLine::CommandLine(NoProgram /* no_program */) : argv_(1) {}

CommandLine::CommandLine(const std::filesystem::path& program) : argv_(1) {
  setProgram(program);
}

CommandLine::CommandLine(int argc, const char16_t* const* argv) : argv_(1) {
  initFromArgv(argc, argv);
}

CommandLine::CommandLine(int argc, const char* const* argv) : argv_(1) {
  initFromArgv(argc, argv);
}

CommandLine::CommandLine(const std::vector<std::u16string>& argv) : argv_(1) {
  initFromArgv(argv);
}

CommandLine::CommandLine(CommandLine&& other) noexcept : argv_(1) {
  *this = std::move(other);
}

CommandLine& CommandLine::operator=(CommandLine&& other) noexcept {
  if (this == &other)
    return *this;
  argv_ = std::move(other.argv_);
  switches_ = std::move(other.switches_);
  begin_args_ = other.begin_args_;
  // The moved-from line stays a valid empty one.
  other.argv_.assign(1, std::u16string());
  other.switches_.clear();
  other.begin_args_ = 1;
  return *this;
}
CommandLine::~CommandLine() = default;

// static
bool CommandLine::init(int argc, const char* const* argv) {
  std::unique_ptr<CommandLine>& current = currentProcessCommandLine();
  if (current)
    return false;
  current = std::make_unique<CommandLine>(argc, argv);
  return true;
}

// static
CommandLine* CommandLine::forCurrentProcess() {
  return currentProcessCommandLine().get();
}

// static
bool CommandLine::isInitializedForCurrentProcess() {
  return forCurrentProcess() != nullptr;
}

// static
void CommandLine::reset() {
  // Destroys the instance, so pointers obtained from forCurrentProcess dangle afterwards; init can
  // then succeed again.
  currentProcessCommandLine().reset();
}

std::filesystem::path CommandLine::program() const {
  return utf16ToPath(argv_[0]);
}

void CommandLine::setProgram(const std::filesystem::path& program) {
  argv_[0] = trimmed(pathToUtf16(program));
}

bool CommandLine::isEmpty() const {
  // The program text is not looked at. A removed switch still counts, because its printed form
  // stays in argv_.
  return argv_.size() == 1 && switches_.empty();
}

bool CommandLine::hasSwitch(std::u16string_view name) const {
  return switches_.find(name) != switches_.end();
}

const std::u16string& CommandLine::switchValue(std::u16string_view name) const {
  static const std::u16string* const kEmpty = new std::u16string();
  const auto it = switches_.find(name);
  // The reference points into the map; removing the switch or parsing a new line invalidates it.
  return it == switches_.end() ? *kEmpty : it->second;
}

std::filesystem::path CommandLine::switchValuePath(std::u16string_view name) const {
  return utf16ToPath(switchValue(name));
}

std::vector<std::u16string> CommandLine::args() const {
  std::vector<std::u16string> result(argv_.begin() + static_cast<std::ptrdiff_t>(begin_args_),
                                     argv_.end());
  for (auto it = result.begin(); it != result.end(); ++it) {
    if (*it == kSwitchTerminator) {
      // Only the first terminator goes: the arguments "--" "--" give one "--". erase invalidates
      // the iterator, so the loop has to stop here.
      result.erase(it);
      break;
    }
  }
  return result;
}

std::u16string CommandLine::commandLineStringInternal(bool quote_placeholders) const {
  std::u16string result = argv_[0];
  const std::u16string arguments = argumentsStringInternal(quote_placeholders);
  if (!arguments.empty())
    result += u" " + arguments;
  return result;
}

std::u16string CommandLine::argumentsStringInternal(bool /* quote_placeholders */) const {
  std::u16string result;
  bool parse_switches = true;
  for (size_t i = 1; i < argv_.size(); ++i) {
    const std::u16string& arg = argv_[i];
    if (i > 1)
      result.push_back(u' ');
    if (arg == kSwitchTerminator)
      parse_switches = false;

    std::u16string_view switch_string;
    std::u16string_view value;
    if (parse_switches && isSwitch(arg, &switch_string, &value)) {
      result += switch_string;
      if (!value.empty()) {
        result.push_back(kSwitchValueSeparator);
        result += value;
      }
      continue;
    }
    result += arg;
  }
  return result;
}

void CommandLine::initFromArgv(const std::vector<std::u16string>& argv) {
  argv_.assign(1, std::u16string());
  switches_.clear();
  begin_args_ = 1;
  if (argv.empty())
    return;

  setProgram(utf16ToPath(argv[0]));

  bool parse_switches = true;
  for (size_t i = 1; i < argv.size(); ++i) {
    // Trimming comes before the prefix test, so "  -v\t" is a switch. The views below point into
    // this copy, which lives until the end of the iteration.
    const std::u16string arg = trimmed(argv[i]);
    if (parse_switches && arg == kSwitchTerminator) {
      parse_switches = false;
      appendArg(arg);
      continue;
    }
    std::u16string_view switch_string;
    std::u16string_view value;
    // An absolute path such as "/tmp/x" lands here too, as a switch named "tmp/x", unless a "--"
    // came before it.
    if (parse_switches && isSwitch(arg, &switch_string, &value)) {
      appendSwitch(switch_string, value);
      continue;
    }
    appendArg(arg);
  }
}

void CommandLine::initFromArgv(int argc, const char16_t* const* argv) {
  initFromArgv(utf16ToArgv(argc, argv));
}

void CommandLine::initFromArgv(int argc, const char* const* argv) {
  initFromArgv(utf8ToArgv(argc, argv));
}

void CommandLine::appendSwitch(std::u16string_view switch_string) {
  appendSwitch(switch_string, std::u16string_view());
}

void CommandLine::appendSwitch(std::u16string_view switch_string, std::u16string_view value) {
  // The root locale: a switch name must not depend on the user's language (Turkish would turn
  // "I" into a dotless "ı").
  const std::u16string lowered = toLower(switch_string, kRootLocale);
  const size_t prefix_length = switchPrefixLength(lowered);

  // The map keeps the last value while argv_ gets another entry: "--a=1" then "--A=2" stores 2 for
  // "a" and prints both.
  switches_.insert_or_assign(lowered.substr(prefix_length), std::u16string(value));

  // A name given without prefix is printed with "--", so "Verbose" becomes "--verbose"; "-" and
  // "/" stay as given.
  std::u16string printed = prefix_length ? lowered : u"--" + lowered;
  if (!value.empty()) {
    printed.push_back(kSwitchValueSeparator);
    printed += value;
  }
  // Inserting at begin_args_ keeps switches in front of the positional arguments, even when a "--"
  // is already among them. With the program and "a" stored, a switch goes to index 1, "a" moves to
  // 2 and begin_args_ becomes 2.
  argv_.insert(argv_.begin() + static_cast<std::ptrdiff_t>(begin_args_), std::move(printed));
  ++begin_args_;
}

void CommandLine::appendSwitchPath(std::u16string_view switch_string,
                                   const std::filesystem::path& value) {
  appendSwitch(switch_string, pathToUtf16(value));
}

void CommandLine::removeSwitch(std::u16string_view name) {
  const auto it = switches_.find(name);
  if (it != switches_.end())
    switches_.erase(it);
}

void CommandLine::appendArg(std::u16string_view arg) {
  argv_.emplace_back(arg);
}

void CommandLine::appendArgPath(const std::filesystem::path& path) {
  appendArg(pathToUtf16(path));
}

}  // namespace base
