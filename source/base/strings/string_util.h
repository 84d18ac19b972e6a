#ifndef BASE_STRINGS_STRING_UTIL_H
#define BASE_STRINGS_STRING_UTIL_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Whitespace sets, each terminated by a zero unit.
extern const char16_t kWhitespaceUtf16[];  // the 25 Unicode white-space code units
extern const wchar_t kWhitespaceWide[];    // the same 25 characters
extern const char kWhitespaceASCII[];      // "\t\n\v\f\r "

extern const char kUtf8ByteOrderMark[];  // EF BB BF

// Which ends of a text are trimmed, and which ends were.
enum TrimPositions {
  TRIM_NONE = 0,
  TRIM_LEADING = 1 << 0,
  TRIM_TRAILING = 1 << 1,
  TRIM_ALL = TRIM_LEADING | TRIM_TRAILING,
};

// Every LF becomes CR LF (an existing CR stays, so CR LF becomes CR CR LF).
std::string replaceLfByCrLf(const std::string& in);
// Every CR LF becomes LF; a lone CR stays.
std::string replaceCrLfByLf(const std::string& in);

// A structural check of the byte sequences only: overlong forms, surrogates and values above
// U+10FFFF pass.
bool isStringUTF8(std::string_view str);
bool isStringASCII(std::string_view str);
bool isStringASCII(std::u16string_view str);

bool startsWith(std::string_view str, std::string_view prefix);
bool startsWith(std::u16string_view str, std::u16string_view prefix);
bool endsWith(std::string_view str, std::string_view suffix);
bool endsWith(std::u16string_view str, std::u16string_view suffix);

// -1, 0 or 1 after mapping only 'A'-'Z' to 'a'-'z'. The 8-bit form compares bytes as signed.
int compareCaseInsensitiveASCII(std::string_view first, std::string_view second);
int compareCaseInsensitiveASCII(std::u16string_view first, std::u16string_view second);

// Trims both ends; returns whether anything was removed. |output| may alias |input|.
bool trimString(std::string_view input, std::string_view trim_chars, std::string* output);
bool trimString(std::u16string_view input, std::u16string_view trim_chars, std::u16string* output);
std::string_view trimString(std::string_view input,
                            std::string_view trim_chars,
                            TrimPositions positions);
std::u16string_view trimString(std::u16string_view input,
                               std::u16string_view trim_chars,
                               TrimPositions positions);

TrimPositions trimWhitespace(std::u16string_view input,
                             TrimPositions positions,
                             std::u16string* output);
std::u16string_view trimWhitespace(std::u16string_view input, TrimPositions positions);
TrimPositions trimWhitespaceASCII(std::string_view input,
                                  TrimPositions positions,
                                  std::string* output);
std::string_view trimWhitespaceASCII(std::string_view input, TrimPositions positions);

// Drops leading and trailing whitespace and turns every inner run into one space; with
// |trim_line_break_runs| a run holding CR or LF disappears entirely.
std::u16string collapseWhitespace(std::u16string_view text, bool trim_line_break_runs);
std::string collapseWhitespaceASCII(std::string_view text, bool trim_line_break_runs);

// Removes every occurrence of the whole |pattern|, including occurrences that a removal forms.
void removeChars(std::string* text, std::string_view pattern);
void removeChars(std::wstring* text, std::wstring_view pattern);

// 32 hexadecimal digits (hyphens anywhere are skipped) to 16 bytes, high digit first; any other
// character or a wrong digit count gives 16 zero bytes.
std::array<uint8_t, 16> stringUuidToBytes(std::string_view text);

std::string toUpperASCII(std::string_view str);
std::u16string toUpperASCII(std::u16string_view str);
std::string toLowerASCII(std::string_view str);
std::u16string toLowerASCII(std::u16string_view str);

const std::string& emptyString();
const std::wstring& emptyStringW();

}  // namespace base

#endif  // BASE_STRINGS_STRING_UTIL_H
