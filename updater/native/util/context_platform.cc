/*
 * Answers the commands' questions about the system with fixed macOS values and thin calls into the
 * platform layer.
 */
#include "updater/native/util/context_platform.h"

#include <unistd.h>

#include "updater/platform/process_probe.h"
#include "updater/platform/workspace.h"

namespace com::quorvex::native::util {

data::enums::OperatingSystem ContextPlatform::operatingSystem() {
  return data::enums::OperatingSystem::MACOS;
}

void ContextPlatform::sleep(int32_t seconds) {
  // Without this test a negative count would turn into a huge unsigned one: -1 would sleep for
  // 4294967295 seconds.
  if (seconds > 0) {
    ::sleep(static_cast<unsigned int>(seconds));
  }
}

bool ContextPlatform::isProcessAlive(int32_t pid) {
  return platform::isProcessRunning(pid);
}

void ContextPlatform::runProcess(std::optional<int32_t> pid,
                                 const std::string& path,
                                 bool wait,
                                 const std::vector<std::string>& args,
                                 const OutputReceiver& output) {
  // The casts only keep the compiler from warning about unused parameters.
  static_cast<void>(pid);
  static_cast<void>(wait);
  static_cast<void>(output);
  platform::launchApplication(path, args);
}

}  // namespace com::quorvex::native::util
