#ifndef UPDATER_UTIL_ENCODING_UTF8_H_
#define UPDATER_UTIL_ENCODING_UTF8_H_

#include <string>
#include <string_view>

namespace com::quorvex::updater::util {

// Returns `bytes` as well-formed UTF-8: every ill-formed sequence becomes U+FFFD, one replacement
// per maximal ill-formed subpart, as a lenient UTF-8 decoder does.
std::string toValidUtf8(std::string_view bytes);

// The bytes before the first zero byte (all of them when there is none).
std::string_view untilFirstZero(std::string_view bytes);

// Bytes read as text the way the updater reads files and bodies: up to the first zero byte,
// ill-formed sequences replaced.
inline std::string decodeUtf8Text(std::string_view bytes) {
  return toValidUtf8(untilFirstZero(bytes));
}

}  // namespace com::quorvex::updater::util

#endif  // UPDATER_UTIL_ENCODING_UTF8_H_
