/*
 * Lowers two capabilities of the calling thread for the object's life. Only the effective set is
 * edited; the permitted set keeps the bits, and that is what lets the destructor raise them again.
 */
#include "tests/support/file_access_checks.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test_support {

namespace {

// The two capabilities are numbers 1 and 2, so the mask is 0x6 and lies wholly in the first of the
// two 32-bit words.
constexpr uint32_t kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool getCaps(__user_cap_data_struct data[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

bool setCaps(__user_cap_data_struct data[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

ScopedFileAccessChecks::ScopedFileAccessChecks() {
  __user_cap_data_struct data[2] = {};
  if (!getCaps(data))
    return;
  saved_effective_[0] = data[0].effective;
  saved_effective_[1] = data[1].effective;
  // Permission bits already apply here, so there is nothing to restore.
  if ((data[0].effective & kOverrides) == 0) {
    active_ = true;
    return;
  }
  data[0].effective &= ~kOverrides;
  if (setCaps(data)) {
    active_ = true;
    restore_ = true;
  }
}

ScopedFileAccessChecks::~ScopedFileAccessChecks() {
  if (!restore_)
    return;
  __user_cap_data_struct data[2] = {};
  if (!getCaps(data))
    return;
  data[0].effective = saved_effective_[0];
  data[1].effective = saved_effective_[1];
  setCaps(data);
}

}  // namespace test_support
