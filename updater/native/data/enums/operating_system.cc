/*
 * Turns operating system values into upper-case and lower-case names.
 */
#include "updater/native/data/enums/operating_system.h"

#include <cctype>

namespace com::quorvex::native::data::enums {

std::string_view toString(OperatingSystem os) {
  switch (os) {
    case OperatingSystem::LINUX:
      return "LINUX";
    case OperatingSystem::WINDOWS:
      return "WINDOWS";
    case OperatingSystem::MACOS:
      return "MACOS";
  }
  // Reached only by a value outside the enumerators, such as a cast 3, which is named MACOS too.
  return "MACOS";
}

std::string lowerCaseName(OperatingSystem os) {
  std::string name(toString(os));
  for (char& c : name) {
    // tolower is undefined for negative values, hence the unsigned char.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

}  // namespace com::quorvex::native::data::enums
