// The updater's text encodings of bytes from the server and the command line: percent-encoding
// of download paths, Base64 decoding of option values and the lenient UTF-8 reading of bodies
// and files. Percent-encoding must be reversible and leave only URL-safe characters; decoding
// must round-trip; the lenient reading must always give well-formed UTF-8.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "updater/util/encoding/base64.h"
#include "updater/util/encoding/percent.h"
#include "updater/util/encoding/utf8.h"

namespace {

namespace util = com::quorvex::updater::util;

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool isUrlPathCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

void checkPercent(std::string_view path) {
  const std::string encoded = util::percentEncodePath(path);
  std::string decoded;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      FUZZ_CHECK(isUrlPathCharacter(encoded[i]));
      decoded.push_back(encoded[i]);
      continue;
    }
    FUZZ_CHECK(i + 2 < encoded.size());
    const int high = hexValue(encoded[i + 1]);
    const int low = hexValue(encoded[i + 2]);
    FUZZ_CHECK(high >= 0 && low >= 0);
    decoded.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  FUZZ_CHECK(decoded == path);
}

void checkBase64(std::string_view text) {
  std::string error;
  const std::optional<std::string> bytes = util::base64Decode(text, &error);
  if (!bytes) {
    FUZZ_CHECK(!error.empty());
    return;
  }
  const std::optional<std::string> again = util::base64Decode(util::base64Encode(*bytes));
  FUZZ_CHECK(again == bytes);
}

void checkUtf8(std::string_view bytes) {
  const std::string text = util::toValidUtf8(bytes);
  // The strict serialiser throws on ill-formed UTF-8.
  nlohmann::json(text).dump();
  FUZZ_CHECK(util::toValidUtf8(text) == text);
  const std::string until_zero = util::decodeUtf8Text(bytes);
  FUZZ_CHECK(until_zero.find('\0') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  checkPercent(text);
  checkBase64(text);
  checkUtf8(text);
  return 0;
}
