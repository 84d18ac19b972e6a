// The command line: the input is an argument vector (arguments separated by NUL bytes) given
// once as UTF-8 and once as UTF-16 (pairs of bytes), parsed, changed, queried and printed.
// Whatever the texts, ill-formed UTF-16 included, nothing may throw or read outside them, and a
// switch that was added stays findable by its lower-case name until it is removed.

#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/strings/string_util_icu.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/silence_logging.h"

namespace {

void exercise(const base::CommandLine& command_line) {
  // Printing and the path forms must cope with any text, ill-formed UTF-16 included.
  const std::u16string printed = command_line.commandLineStringInternal();
  const std::u16string arguments = command_line.argumentsStringInternal();
  FUZZ_CHECK(printed.size() >= arguments.size());
  command_line.program();
  const std::vector<std::u16string> args = command_line.args();
  for (const std::u16string& arg : args) {
    command_line.hasSwitch(arg);
    command_line.switchValue(arg);
    command_line.switchValuePath(arg);
  }
  command_line.isEmpty();
}

std::vector<std::u16string> utf16Arguments(std::string_view bytes) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                          (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  std::vector<std::u16string> argv;
  size_t start = 0;
  while (start <= units.size() && !units.empty()) {
    const size_t end = units.find(u'\0', start);
    argv.push_back(units.substr(start, end - start));
    if (end == std::u16string::npos)
      break;
    start = end + 1;
  }
  return argv;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> texts = fuzz::split(fuzz::asText(data, size), '\0');
  std::vector<const char*> argv;
  for (const std::string& text : texts)
    argv.push_back(text.c_str());
  base::CommandLine from_utf8(static_cast<int>(argv.size()), argv.data());
  exercise(from_utf8);

  // Added switches: the name given lower-cased and without prefix finds the last value.
  base::CommandLine changed(std::move(from_utf8));
  for (size_t i = 1; i + 1 < texts.size(); i += 2) {
    const std::u16string name = base::utf16FromUtf8(texts[i]);
    const std::u16string value = base::utf16FromUtf8(texts[i + 1]);
    changed.appendSwitch(u"--" + name, value);
    const std::u16string key = base::toLower(name, base::kRootLocale);
    if (!key.empty() && key == name && key.find(u'=') == std::u16string::npos) {
      FUZZ_CHECK(changed.hasSwitch(key));
      FUZZ_CHECK(changed.switchValue(key) == value);
    }
    changed.removeSwitch(key);
    FUZZ_CHECK(!changed.hasSwitch(key));
    changed.appendArg(value);
  }
  exercise(changed);

  const std::vector<std::u16string> units = utf16Arguments(fuzz::asText(data, size));
  base::CommandLine from_utf16(units);
  exercise(from_utf16);
  return 0;
}
