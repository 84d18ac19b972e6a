#ifndef TESTS_SUPPORT_HOSTS_OVERRIDE_H_
#define TESTS_SUPPORT_HOSTS_OVERRIDE_H_

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace test_support {

// Extra /etc/hosts lines for this test process only, for names that must resolve to several
// addresses: the calling thread moves (once) into a private mount namespace of its own, and a
// copy of /etc/hosts with the lines appended is bind-mounted over /etc/hosts there; the
// destructor unmounts it. Nothing outside the process sees the change. The namespace is the
// calling thread's and that of threads it starts afterwards (such as a resolver's), so make it
// before the code under test starts its threads. Needs CAP_SYS_ADMIN: ok() tells whether it
// took effect, error() why not.
class HostsOverride {
 public:
  explicit HostsOverride(const std::vector<std::string>& lines);
  ~HostsOverride();
  HostsOverride(const HostsOverride&) = delete;
  HostsOverride& operator=(const HostsOverride&) = delete;

  bool ok() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_HOSTS_OVERRIDE_H_
