/*
 * Carries calls from native code into Java without letting a Java exception or a local reference
 * outlive the call. The environment, target, class, method and arguments are obtained in that
 * order, and a failure at one step ends the call after its cleanup.
 */
#include "appNative/java_callback.h"

#include "appNative/diagnostics.h"
#include "appNative/java_vm.h"
#include "appNative/modified_utf8.h"

namespace uibridge {

namespace {

void printIfAny(const std::string& line) {
  if (!line.empty())
    printLine(line);
}

// Ends a failed step: its line, then the pending exception described and cleared.
void endStep(JNIEnv* env, const std::string& line) {
  // Most JNI functions may not be called while an exception is pending, so it is cleared before
  // the caller goes on.
  printIfAny(line);
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    env->ExceptionClear();
  }
}

}  // namespace

void callJavaVoidMethod(jobject target,
                        const char* name,
                        const char* signature,
                        const std::vector<std::string>& arguments,
                        const CallbackLines& lines) {
  JNIEnv* env = currentThreadEnv();
  if (!env)
    return;
  if (!target) {
    printIfAny(lines.null_target);
    return;
  }
  jclass clazz = env->GetObjectClass(target);
  if (!clazz || env->ExceptionCheck()) {
    endStep(env, lines.no_class);
    if (clazz)
      env->DeleteLocalRef(clazz);
    return;
  }
  jmethodID method = env->GetMethodID(clazz, name, signature);
  if (!method || env->ExceptionCheck()) {
    endStep(env, lines.no_method);
    env->DeleteLocalRef(clazz);
    return;
  }
  std::vector<jvalue> values;
  std::vector<jstring> strings;
  bool ok = true;
  try {
    // Reserving first means the push_back calls below cannot throw, so a new string cannot be lost
    // before it is listed for deletion.
    values.reserve(arguments.size());
    strings.reserve(arguments.size());
    for (const std::string& argument : arguments) {
      // NewStringUTF reads up to a zero byte; modified UTF-8 writes U+0000 as C0 80, so text after
      // it survives.
      std::string modified = encodeModifiedUtf8(utf8ToUtf16(argument));
      jstring string = env->NewStringUTF(modified.c_str());
      if (!string || env->ExceptionCheck()) {
        if (string)
          env->DeleteLocalRef(string);
        ok = false;
        break;
      }
      strings.push_back(string);
      jvalue value;
      value.l = string;
      values.push_back(value);
    }
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    // A failed argument has no line of its own, but its exception is still cleared.
    endStep(env, std::string());
  } else {
    env->CallVoidMethodA(target, method, values.empty() ? nullptr : values.data());
    if (env->ExceptionCheck())
      endStep(env, lines.call_failed);
  }
  // Runs after success and failure alike, including strings made before a later argument failed.
  for (jstring string : strings)
    env->DeleteLocalRef(string);
  env->DeleteLocalRef(clazz);
}

void deleteGlobalRef(jobject reference) {
  if (!reference)
    return;
  if (JNIEnv* env = currentThreadEnv())
    env->DeleteGlobalRef(reference);
}

}  // namespace uibridge
