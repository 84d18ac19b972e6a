#ifndef BASE_STRINGS_STRING_UTIL_ICU_H
#define BASE_STRINGS_STRING_UTIL_ICU_H

#include <string>
#include <string_view>

namespace base {

// UTF-8 <-> UTF-16. Ill-formed input (unpaired surrogates, truncated or overlong sequences,
// surrogate code points, values above U+10FFFF) fails and leaves the output empty; nothing is
// ever converted halfway. Inputs of 2^31 units or more are out of range.
bool utf16ToUtf8(std::u16string_view input, std::string* output);
bool utf8ToUtf16(std::string_view input, std::u16string* output);
std::string utf8FromUtf16(std::u16string_view input);  // empty on failure
std::u16string utf16FromUtf8(std::string_view input);  // empty on failure

// The platform's local 8-bit encoding is UTF-8.
bool utf16ToLocal8Bit(std::u16string_view input, std::string* output);
bool local8BitToUtf16(std::string_view input, std::u16string* output);
std::string local8BitFromUtf16(std::u16string_view input);
std::u16string utf16FromLocal8Bit(std::string_view input);

// For ASCII text only: the low byte of each unit, and one unit per byte (a byte 0x80-0xFF taken
// as signed, giving 0xFF80-0xFFFF).
std::string asciiFromUtf16(std::u16string_view input);
std::u16string utf16FromAscii(std::string_view input);

// The root locale's rules, which are the same for every user.
inline constexpr char kRootLocale[] = "";

// Full Unicode case mapping; the result may be longer than the input, and is empty on failure.
// toUpper uses the root locale; toLower without a locale uses ICU's default locale, which follows
// the user's settings (Turkish lower-cases 'I' to dotless 'ı'), so text that must not depend on
// the user, such as switch names, passes kRootLocale.
std::u16string toUpper(std::u16string_view text);
std::u16string toLower(std::u16string_view text);
std::u16string toLower(std::u16string_view text, const char* locale);

// Case-folded comparison: negative, zero or positive.
int compareCaseInsensitive(std::u16string_view first, std::u16string_view second);

}  // namespace base

#endif  // BASE_STRINGS_STRING_UTIL_ICU_H
