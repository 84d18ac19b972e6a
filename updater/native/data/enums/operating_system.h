#ifndef UPDATER_NATIVE_DATA_ENUMS_OPERATING_SYSTEM_H_
#define UPDATER_NATIVE_DATA_ENUMS_OPERATING_SYSTEM_H_

#include <string>
#include <string_view>

namespace com::quorvex::native::data::enums {

// The systems that the commands tell apart, in declaration order.
enum class OperatingSystem {
  LINUX = 0,
  WINDOWS = 1,
  MACOS = 2,
};

// "LINUX", "WINDOWS", "MACOS".
std::string_view toString(OperatingSystem os);
// The name in lower case ("macos"): a segment of the update server's addresses.
std::string lowerCaseName(OperatingSystem os);

}  // namespace com::quorvex::native::data::enums

#endif  // UPDATER_NATIVE_DATA_ENUMS_OPERATING_SYSTEM_H_
