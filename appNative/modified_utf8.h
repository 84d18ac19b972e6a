#ifndef APPNATIVE_MODIFIED_UTF8_H_
#define APPNATIVE_MODIFIED_UTF8_H_

#include <string>
#include <string_view>

namespace uibridge {

// JNI's modified UTF-8 (U+0000 as C0 80, characters past U+FFFF as two encoded surrogates) to
// UTF-16 code units. Four-byte standard sequences are accepted too; a byte that starts no valid
// sequence, a truncated sequence and an overlong form (but C0 80) give U+FFFD.
std::u16string decodeModifiedUtf8(std::string_view bytes);

// UTF-16 to UTF-8; a surrogate without its partner gives U+FFFD.
std::string utf16ToUtf8(std::u16string_view units);

// UTF-8 to UTF-16; malformed bytes give U+FFFD.
std::u16string utf8ToUtf16(std::string_view bytes);

// UTF-16 to modified UTF-8, the form that NewStringUTF expects.
std::string encodeModifiedUtf8(std::u16string_view units);

}  // namespace uibridge

#endif  // APPNATIVE_MODIFIED_UTF8_H_
