/*
 * Converts between UTF-8 and UTF-16 and maps or compares case through ICU. ICU takes int32_t
 * lengths and can report the size it needs, so conversions and case mappings check the input size,
 * call ICU once without a buffer to measure, and call it again to fill a string of that size. The
 * conversions hand over their result only after the second call succeeds. The local 8-bit
 * functions forward to the UTF-8 ones, while the ASCII pair copies unit by unit without ICU.
 */
#include "base/strings/string_util_icu.h"

#include <limits>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "base/logging.h"

namespace base {

namespace {

// The icu() helpers reinterpret buffers between these two types, which needs units of equal size.
static_assert(sizeof(UChar) == sizeof(char16_t));

// A larger size would turn negative when cast to int32_t, and ICU reads a length of -1 as
// zero-terminated text.
bool fitsIcuLength(size_t size) {
  return size <= static_cast<size_t>(std::numeric_limits<int32_t>::max());
}

const UChar* icu(const char16_t* text) {
  return reinterpret_cast<const UChar*>(text);
}

UChar* icu(char16_t* text) {
  return reinterpret_cast<UChar*>(text);
}

// The two ICU calls of one case mapping: measure first, then convert into a buffer of that size.
template <typename Mapping>
std::u16string mapCase(std::u16string_view text, Mapping mapping) {
  // Empty text needs no buffer, so measuring it would not report the overflow expected below.
  if (text.empty() || !fitsIcuLength(text.size()))
    return std::u16string();

  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = mapping(nullptr, 0, &status);
  // With no buffer, an overflow is the successful outcome of measuring; any other status means
  // there is nothing to convert.
  if (status != U_BUFFER_OVERFLOW_ERROR || length <= 0)
    return std::u16string();

  std::u16string result(static_cast<size_t>(length), u'\0');
  // The status still holds the overflow, and ICU functions return at once when they are given a
  // failure code.
  status = U_ZERO_ERROR;
  const int32_t converted = mapping(icu(result.data()), length, &status);
  // The buffer has no room for a terminator. ICU reports that as a warning, which U_FAILURE does
  // not count.
  if (U_FAILURE(status) || converted <= 0)
    return std::u16string();
  result.resize(static_cast<size_t>(converted));
  return result;
}

}  // namespace

bool utf16ToUtf8(std::u16string_view input, std::string* output) {
  output->clear();
  if (input.empty())
    return true;
  if (!fitsIcuLength(input.size()))
    return false;

  const int32_t input_length = static_cast<int32_t>(input.size());
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // Measures in bytes: the two units of U+1F600 need 4.
  u_strToUTF8(nullptr, 0, &length, icu(input.data()), input_length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR || length < 1)
    return false;

  std::string result(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(result.data(), length, &length, icu(input.data()), input_length, &status);
  if (U_FAILURE(status) || length <= 0)
    return false;
  result.resize(static_cast<size_t>(length));
  *output = std::move(result);
  return true;
}

bool utf8ToUtf16(std::string_view input, std::u16string* output) {
  output->clear();
  if (input.empty())
    return true;
  if (!fitsIcuLength(input.size()))
    return false;

  const int32_t input_length = static_cast<int32_t>(input.size());
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // Measures in UTF-16 units: the bytes 68 C3 A9 need 2.
  u_strFromUTF8(nullptr, 0, &length, input.data(), input_length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR || length < 1)
    return false;

  std::u16string result(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(icu(result.data()), length, &length, input.data(), input_length, &status);
  if (U_FAILURE(status) || length <= 0)
    return false;
  result.resize(static_cast<size_t>(length));
  *output = std::move(result);
  return true;
}

// The status is dropped, so a failure looks the same as empty input.
std::string utf8FromUtf16(std::u16string_view input) {
  std::string output;
  utf16ToUtf8(input, &output);
  return output;
}

std::u16string utf16FromUtf8(std::string_view input) {
  std::u16string output;
  utf8ToUtf16(input, &output);
  return output;
}

bool utf16ToLocal8Bit(std::u16string_view input, std::string* output) {
  return utf16ToUtf8(input, output);
}

bool local8BitToUtf16(std::string_view input, std::u16string* output) {
  return utf8ToUtf16(input, output);
}

std::string local8BitFromUtf16(std::u16string_view input) {
  return utf8FromUtf16(input);
}

std::u16string utf16FromLocal8Bit(std::string_view input) {
  return utf16FromUtf8(input);
}

std::string asciiFromUtf16(std::u16string_view input) {
  std::string result;
  result.reserve(input.size());
  for (char16_t unit : input)
    result.push_back(static_cast<char>(unit & 0xFF));
  return result;
}

std::u16string utf16FromAscii(std::string_view input) {
  std::u16string result;
  result.reserve(input.size());
  // The signed char step makes the sign extension independent of the platform's plain char: 0x80
  // is -128 and becomes 0xFF80.
  for (char byte : input)
    result.push_back(static_cast<char16_t>(static_cast<signed char>(byte)));
  return result;
}

std::u16string toUpper(std::u16string_view text) {
  // This cast precedes the size check in mapCase, but the lambda that uses |length| runs only once
  // that check has passed.
  const int32_t length = static_cast<int32_t>(text.size());
  return mapCase(text, [&](UChar* dest, int32_t capacity, UErrorCode* status) {
    return u_strToUpper(dest, capacity, icu(text.data()), length, kRootLocale, status);
  });
}

std::u16string toLower(std::u16string_view text) {
  // ICU takes a null locale as a request for its default one.
  return toLower(text, nullptr);
}

std::u16string toLower(std::u16string_view text, const char* locale) {
  const int32_t length = static_cast<int32_t>(text.size());
  return mapCase(text, [&](UChar* dest, int32_t capacity, UErrorCode* status) {
    return u_strToLower(dest, capacity, icu(text.data()), length, locale, status);
  });
}

int compareCaseInsensitive(std::u16string_view first, std::u16string_view second) {
  // The int result has no value left to signal an error, so oversized input and ICU failures are
  // CHECKs.
  CHECK(fitsIcuLength(first.size()) && fitsIcuLength(second.size()));
  UErrorCode error_code = U_ZERO_ERROR;
  const int result =
      u_strCaseCompare(icu(first.data()), static_cast<int32_t>(first.size()), icu(second.data()),
                       static_cast<int32_t>(second.size()), U_FOLD_CASE_DEFAULT, &error_code);
  CHECK(U_SUCCESS(error_code));
  return result;
}

}  // namespace base
