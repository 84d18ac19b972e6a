#include "updater/util/console.h"

#include <string>

namespace com::quorvex::updater::util {

void Console::printLine(std::string_view line) {
  printLine(stdout, line);
}

void Console::printLine(FILE* stream, std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  // One write per line, so that a line never reaches the reader in pieces.
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  std::clearerr(stream);
}

}  // namespace com::quorvex::updater::util
