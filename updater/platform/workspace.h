#ifndef UPDATER_PLATFORM_WORKSPACE_H_
#define UPDATER_PLATFORM_WORKSPACE_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace com::quorvex::native::platform {

// Starts the application at `path` with `arguments`, the way the desktop's workspace service
// launches an application: detached from the updater, which neither waits for it nor reads its
// output. The application inherits none of the updater's descriptors (its standard streams are
// /dev/null), starts with default signal dispositions and an empty signal mask, in its own
// session, with "/" as working directory. Returns false when the program could not be started;
// `pid` (when given) receives the new process's id on success.
bool launchApplication(const std::string& path,
                       const std::vector<std::string>& arguments,
                       pid_t* pid = nullptr);

}  // namespace com::quorvex::native::platform

#endif  // UPDATER_PLATFORM_WORKSPACE_H_
