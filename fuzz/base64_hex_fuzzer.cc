// Base64 and hexadecimal decoding of any text: the codec into a buffer of exactly the documented
// size (so that a write past it shows), the string forms, and their round trips. A decoded text
// must encode back to itself but for the unused bits of its last group.

#include <string>
#include <vector>

#include "base/base64.h"
#include "base/memory/byte_array.h"
#include "base/modp_b64.h"
#include "fuzz/fuzz_support.h"

namespace {

void checkBase64(std::string_view text) {
  std::vector<char> buffer(base::Base64::decodedLength(text.size()));
  const size_t written = modp_b64_decode(buffer.data(), text.data(), text.size());
  const bool valid = written != static_cast<size_t>(-1);
  if (valid)
    FUZZ_CHECK(written <= buffer.size());

  std::string decoded = "untouched";
  const bool decoded_ok = base::Base64::decode(text, &decoded);
  FUZZ_CHECK(decoded_ok == (valid && !text.empty()));
  if (!decoded_ok) {
    FUZZ_CHECK(decoded == "untouched");
    FUZZ_CHECK(base::Base64::decode(text).empty());
    return;
  }
  FUZZ_CHECK(decoded == std::string(buffer.data(), written));

  // Encoding gives the padded text back, up to the unchecked low bits of a short last group.
  const std::string encoded = base::Base64::encode(decoded);
  FUZZ_CHECK(encoded.size() == text.size());
  FUZZ_CHECK(base::Base64::decode(encoded) == decoded);
}

void checkEncoding(std::string_view bytes) {
  std::vector<char> buffer(base::Base64::encodedLength(bytes.size()));
  const size_t written = modp_b64_encode(buffer.data(), bytes.data(), bytes.size());
  FUZZ_CHECK(written + 1 == buffer.size());
  FUZZ_CHECK(buffer[written] == '\0');
  std::string decoded;
  if (!bytes.empty()) {
    FUZZ_CHECK(base::Base64::decode(std::string_view(buffer.data(), written), &decoded));
    FUZZ_CHECK(decoded == bytes);
  }
}

void checkHex(std::string_view text) {
  const base::ByteArray bytes = base::fromHex(text);
  FUZZ_CHECK(bytes.size() <= (text.size() + 1) / 2);
  const std::string hex = base::toHex(bytes);
  FUZZ_CHECK(hex.size() == bytes.size() * 2);
  FUZZ_CHECK(base::fromHex(hex) == bytes);
  FUZZ_CHECK(base::compare(bytes, base::fromHex(hex)) == 0);
  FUZZ_CHECK(base::toStdString(base::fromStdString(text)) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  checkBase64(text);
  checkEncoding(text);
  checkHex(text);
  return 0;
}
