#ifndef BASE_STRINGS_PLATFORM_STRING_CONVERSIONS_H
#define BASE_STRINGS_PLATFORM_STRING_CONVERSIONS_H

#include <string>
#include <string_view>

#include "base/platform/platform_string.h"

namespace base {

// Text to the system's strings. Empty text gives the constant empty string, never null; bytes the
// system rejects give null. The "CFStringRef" and "NSString" forms differ only in who releases
// the string where the system tells them apart; here the reference itself owns it.
PlatformStringRef utf8ToCFStringRef(std::string_view text);
PlatformStringRef utf16ToCFStringRef(std::u16string_view text);
PlatformStringRef utf8ToNSString(std::string_view text);
PlatformStringRef utf16ToNSString(std::u16string_view text);

// The system's strings to text, up to the first character the target cannot represent. The
// CFStringRef forms take a string that must not be null; the NSString forms give empty text
// for null.
std::string CFStringRefToUtf8(const PlatformStringRef& string);
std::u16string CFStringRefToUtf16(const PlatformStringRef& string);
std::string NSStringToUtf8(const PlatformStringRef& string);
std::u16string NSStringToUtf16(const PlatformStringRef& string);

}  // namespace base

#endif  // BASE_STRINGS_PLATFORM_STRING_CONVERSIONS_H
