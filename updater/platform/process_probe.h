#ifndef UPDATER_PLATFORM_PROCESS_PROBE_H_
#define UPDATER_PLATFORM_PROCESS_PROBE_H_

#include <cstdint>

namespace com::quorvex::native::platform {

// True when a signal could be sent to the process: it exists and belongs to a user that the
// updater may signal. Ids below 1 name process groups, not a process, and are never alive.
bool isProcessRunning(int32_t pid);

}  // namespace com::quorvex::native::platform

#endif  // UPDATER_PLATFORM_PROCESS_PROBE_H_
