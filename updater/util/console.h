#ifndef UPDATER_UTIL_CONSOLE_H_
#define UPDATER_UTIL_CONSOLE_H_

#include <cstdio>
#include <string_view>

namespace com::quorvex::updater::util {

// Progress lines for the desktop application, which reads each step while the command runs:
// every line is flushed at once. A reader that has gone away is not an error of the command.
class Console {
 public:
  Console() = delete;

  static void printLine(std::string_view line);
  static void printLine(FILE* stream, std::string_view line);
};

}  // namespace com::quorvex::updater::util

#endif  // UPDATER_UTIL_CONSOLE_H_
