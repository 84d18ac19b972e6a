#include "tests/support/hosts_override.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace test_support {

namespace {

constexpr const char* kHostsFile = "/etc/hosts";

std::string failure(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The calling thread's own mount namespace, with propagation off so that no mount made in it
// reaches the machine's.
bool enterPrivateNamespace(std::string* error) {
  thread_local bool entered = false;
  if (entered)
    return true;
  if (unshare(CLONE_NEWNS) != 0) {
    *error = failure("unshare(CLONE_NEWNS)");
    return false;
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *error = failure("mount(MS_PRIVATE)");
    return false;
  }
  entered = true;
  return true;
}

}  // namespace

HostsOverride::HostsOverride(const std::vector<std::string>& lines) {
  if (!enterPrivateNamespace(&error_))
    return;
  std::string content;
  try {
    content = readFile(kHostsFile);
  } catch (const std::runtime_error&) {
    // No hosts file: only the new lines.
  }
  if (!content.empty() && content.back() != '\n')
    content += '\n';
  for (const std::string& line : lines)
    content += line + "\n";
  const std::string copy = dir_.file("hosts");
  writeFile(copy, content);
  if (mount(copy.c_str(), kHostsFile, nullptr, MS_BIND, nullptr) != 0) {
    error_ = failure("mount(MS_BIND)");
    return;
  }
  mounted_ = true;
}

HostsOverride::~HostsOverride() {
  if (mounted_)
    umount2(kHostsFile, MNT_DETACH);
}

}  // namespace test_support
