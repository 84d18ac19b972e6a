#ifndef UPDATER_NATIVE_UTIL_CONTEXT_PLATFORM_H_
#define UPDATER_NATIVE_UTIL_CONTEXT_PLATFORM_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "updater/native/data/enums/operating_system.h"

namespace com::quorvex::native::util {

// What the commands ask of the system they run on. Stateless but for the operating system,
// which is the one this build is for.
class ContextPlatform {
 public:
  using OutputReceiver = std::function<void(const std::string& line)>;

  ContextPlatform() = delete;

  static data::enums::OperatingSystem operatingSystem();

  // Blocks for whole seconds; a wake-up by a signal is not made up.
  static void sleep(int32_t seconds);
  // kill(pid, 0) succeeds; ids below 1 are never alive.
  static bool isProcessAlive(int32_t pid);
  // Starts the application at `path` with `args` and returns at once. On macOS `pid`, `wait`
  // and `output` play no part, and a failed start is not reported.
  static void runProcess(std::optional<int32_t> pid,
                         const std::string& path,
                         bool wait,
                         const std::vector<std::string>& args,
                         const OutputReceiver& output = {});
};

}  // namespace com::quorvex::native::util

#endif  // UPDATER_NATIVE_UTIL_CONTEXT_PLATFORM_H_
