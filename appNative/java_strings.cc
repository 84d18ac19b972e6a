/*
 * Copies a Java string's characters out of the JVM and converts them to UTF-8, by way of modified
 * UTF-8 or of UTF-16. Both functions clear the output first, so a null string or a failed fetch
 * leaves it empty.
 */
#include "appNative/java_strings.h"

#include <cstring>

#include "appNative/modified_utf8.h"

namespace uibridge {

bool readStringUtf8(JNIEnv* env, jstring string, std::string* out) {
  out->clear();
  if (!string)
    return true;
  const char* chars = env->GetStringUTFChars(string, nullptr);
  if (!chars)
    return false;
  bool ok = true;
  // strlen finds the true end, since modified UTF-8 holds no zero byte inside the text.
  try {
    *out = utf16ToUtf8(decodeModifiedUtf8(std::string_view(chars, strlen(chars))));
  } catch (...) {
    ok = false;
  }
  // Reached after a failed conversion too, so the JVM's buffer is given back on both paths.
  env->ReleaseStringUTFChars(string, chars);
  return ok;
}

bool readStringUtf16(JNIEnv* env, jstring string, std::string* out) {
  out->clear();
  if (!string)
    return true;
  const jsize length = env->GetStringLength(string);
  if (env->ExceptionCheck())
    return false;
  const jchar* chars = env->GetStringChars(string, nullptr);
  if (!chars)
    return false;
  bool ok = true;
  try {
    // Exactly `length` units: the characters are not terminated.
    *out = utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(chars),
                                           length > 0 ? static_cast<size_t>(length) : 0));
  } catch (...) {
    ok = false;
  }
  env->ReleaseStringChars(string, chars);
  return ok;
}

}  // namespace uibridge
