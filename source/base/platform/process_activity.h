#ifndef BASE_PLATFORM_PROCESS_ACTIVITY_H
#define BASE_PLATFORM_PROCESS_ACTIVITY_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace base {

// A user-initiated activity of the process, during which the system must not throttle it (App Nap)
// nor let the machine fall idle asleep. The activity lasts as long as the object.
//
// This build has no such system service, so an activity only counts itself process-wide; the
// count lets tests see whether one is running.
class ProcessActivity {
 public:
  // User initiated, idle system sleep included.
  static constexpr uint64_t kUserInitiated = 0x00FFFFFFULL;

  static std::unique_ptr<ProcessActivity> begin(uint64_t options, std::string_view reason);
  ~ProcessActivity();

  ProcessActivity(const ProcessActivity&) = delete;
  ProcessActivity& operator=(const ProcessActivity&) = delete;

  uint64_t options() const { return options_; }
  const std::string& reason() const { return reason_; }

  // Activities begun and not yet ended in this process.
  static int activeCount();

 private:
  ProcessActivity(uint64_t options, std::string_view reason);

  const uint64_t options_;
  const std::string reason_;
};

}  // namespace base

#endif  // BASE_PLATFORM_PROCESS_ACTIVITY_H
