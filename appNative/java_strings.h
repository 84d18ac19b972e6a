#ifndef APPNATIVE_JAVA_STRINGS_H_
#define APPNATIVE_JAVA_STRINGS_H_

#include <jni.h>

#include <string>

namespace uibridge {

// The two ways a Java string becomes a library string (UTF-8). A null string gives "". False
// when the JVM could not hand out the characters: its exception is then pending and the caller
// must return to Java without further JNI calls.
bool readStringUtf8(JNIEnv* env, jstring string, std::string* out);
bool readStringUtf16(JNIEnv* env, jstring string, std::string* out);

}  // namespace uibridge

#endif  // APPNATIVE_JAVA_STRINGS_H_
