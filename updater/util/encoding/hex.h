#ifndef UPDATER_UTIL_ENCODING_HEX_H_
#define UPDATER_UTIL_ENCODING_HEX_H_

#include <string>
#include <string_view>

namespace com::quorvex::updater::util {

// Two lower-case hexadecimal digits per byte, in order.
std::string toLowerHex(std::string_view bytes);

}  // namespace com::quorvex::updater::util

#endif  // UPDATER_UTIL_ENCODING_HEX_H_
