#ifndef UPDATER_UTIL_ENCODING_PERCENT_H_
#define UPDATER_UTIL_ENCODING_PERCENT_H_

#include <string>
#include <string_view>

namespace com::quorvex::updater::util {

// Percent-encodes a URL path: every byte but the unreserved characters (letters, digits, "-",
// ".", "_", "~") and the separator "/" becomes "%" and two upper-case hexadecimal digits, so that
// a space, "#", "?" or "%" in a file name reaches the server as part of the name.
std::string percentEncodePath(std::string_view path);

}  // namespace com::quorvex::updater::util

#endif  // UPDATER_UTIL_ENCODING_PERCENT_H_
