#ifndef UPDATER_UTIL_ENCODING_BASE64_H_
#define UPDATER_UTIL_ENCODING_BASE64_H_

#include <optional>
#include <string>
#include <string_view>

namespace com::quorvex::updater::util {

// Standard Base64 (RFC 4648 alphabet with "+" and "/"), padded with "=".
std::string base64Encode(std::string_view bytes);

// Decodes standard Base64. Padding is optional, but when present it must be complete and end the
// text. Any character outside the alphabet, a lone trailing character or non-zero padding bits
// make the text invalid: the result is then empty and `error` (when given) says why.
std::optional<std::string> base64Decode(std::string_view text, std::string* error = nullptr);

}  // namespace com::quorvex::updater::util

#endif  // UPDATER_UTIL_ENCODING_BASE64_H_
