// UTF-8 and UTF-16 conversion of any bytes, read once as UTF-8 and once as UTF-16 units, with
// the case mappings and the system-string stand-in. A conversion either succeeds and round-trips
// exactly or fails with an empty output; nothing is ever converted halfway.

#include <string>

#include "base/platform/platform_string.h"
#include "base/strings/platform_string_conversions.h"
#include "base/strings/string_util_icu.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/silence_logging.h"

namespace {

void checkUtf8(std::string_view bytes) {
  std::u16string units = u"untouched";
  const bool valid = base::utf8ToUtf16(bytes, &units);
  if (!valid) {
    FUZZ_CHECK(units.empty());
    FUZZ_CHECK(base::utf16FromUtf8(bytes).empty());
    FUZZ_CHECK(!base::utf8ToCFStringRef(bytes) || bytes.empty());
    return;
  }
  FUZZ_CHECK(units.size() <= bytes.size());
  std::string back;
  FUZZ_CHECK(base::utf16ToUtf8(units, &back));
  FUZZ_CHECK(back == bytes);

  const base::PlatformStringRef string = base::utf8ToCFStringRef(bytes);
  FUZZ_CHECK(string);
  FUZZ_CHECK(string->length() == units.size());
  FUZZ_CHECK(base::CFStringRefToUtf8(string) == bytes);
  FUZZ_CHECK(base::CFStringRefToUtf16(string) == units);
}

void checkUtf16(const std::u16string& units) {
  std::string bytes = "untouched";
  const bool valid = base::utf16ToUtf8(units, &bytes);
  if (valid) {
    std::u16string back;
    FUZZ_CHECK(base::utf8ToUtf16(bytes, &back));
    FUZZ_CHECK(back == units);
  } else {
    FUZZ_CHECK(bytes.empty());
  }

  // The system's strings hold any units, unpaired surrogates included; UTF-8 stops before the
  // first one it cannot express.
  const base::PlatformStringRef string = base::utf16ToCFStringRef(units);
  FUZZ_CHECK(string);
  FUZZ_CHECK(base::CFStringRefToUtf16(string) == units);
  const std::string prefix = base::CFStringRefToUtf8(string);
  if (valid) {
    FUZZ_CHECK(prefix == bytes);
  } else {
    FUZZ_CHECK(bytes.empty());
    std::u16string converted;
    FUZZ_CHECK(base::utf8ToUtf16(prefix, &converted));
    FUZZ_CHECK(converted.size() < units.size());
    FUZZ_CHECK(units.compare(0, converted.size(), converted) == 0);
  }

  const std::u16string upper = base::toUpper(units);
  const std::u16string lower = base::toLower(units, base::kRootLocale);
  base::toLower(units);
  base::compareCaseInsensitive(upper, lower);
  base::compareCaseInsensitive(units, upper);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkUtf8(fuzz::asText(data, size));

  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2)
    units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  checkUtf16(units);
  return 0;
}
