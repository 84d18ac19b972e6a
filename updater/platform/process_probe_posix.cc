#include "updater/platform/process_probe.h"

#include <signal.h>
#include <sys/types.h>

namespace com::quorvex::native::platform {

bool isProcessRunning(int32_t pid) {
  // kill(0, 0) and kill(-n, 0) address process groups and would report the caller's own.
  if (pid < 1) {
    return false;
  }
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

}  // namespace com::quorvex::native::platform
