/*
 * Starts a program through posix_spawn with a clean environment around it. launchApplication has
 * SpawnSetup prepare the signal, session and descriptor settings, builds the argument vector and
 * spawns; a failure at any step returns false and leaves the caller's `pid` untouched. The child
 * is not waited for, so reaping it is up to the caller.
 */
#include "updater/platform/workspace.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace com::quorvex::native::platform {

namespace {

// Owns the two spawn objects for one launch. Copying is deleted because both copies would destroy
// the same underlying data.
class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = posix_spawnattr_init(&attributes_) == 0;
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    ok_ = ok_ && actions_ok_;
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    // The file actions may be destroyed only if their own init succeeded, hence a flag apart from
    // ok_.
    if (actions_ok_) {
      posix_spawn_file_actions_destroy(&actions_);
    }
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool configure() {
    if (!ok_) {
      return false;
    }
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // The updater ignores SIGPIPE; the application must get the defaults back.
    const short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID;
    // File actions run in the child in the order added: descriptors 0 to 2 become /dev/null,
    // everything from 3 up is closed, then the folder changes to "/". A relative program path
    // would therefore be looked up from "/".
    return posix_spawnattr_setflags(&attributes_, flags) == 0 &&
           posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
           posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
           posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) ==
               0 &&
           posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) ==
               0 &&
           posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0) ==
               0 &&
           posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0 &&
           posix_spawn_file_actions_addchdir_np(&actions_, "/") == 0;
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  bool ok_ = false;
  bool actions_ok_ = false;
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

bool launchApplication(const std::string& path,
                       const std::vector<std::string>& arguments,
                       pid_t* pid) {
  if (path.empty()) {
    return false;
  }
  SpawnSetup setup;
  if (!setup.configure()) {
    return false;
  }
  std::vector<char*> argv;
  // Two extra slots hold the program path and the closing null pointer; three arguments need five.
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) {
    // The pointers borrow from `path` and `arguments`, which outlive the spawn call.
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  pid_t child = -1;
  // posix_spawn returns the error number itself, so any nonzero result is a failure.
  if (posix_spawn(&child, path.c_str(), setup.actions(), setup.attributes(), argv.data(),
                  environ) != 0) {
    return false;
  }
  if (pid) {
    *pid = child;
  }
  return true;
}

}  // namespace com::quorvex::native::platform
