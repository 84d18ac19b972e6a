#ifndef APPNATIVE_JAVA_CALLBACK_H_
#define APPNATIVE_JAVA_CALLBACK_H_

#include <jni.h>

#include <string>
#include <vector>

namespace uibridge {

// The diagnostic line of each step that can end a callback; an empty one prints nothing.
struct CallbackLines {
  std::string null_target;
  std::string no_class;
  std::string no_method;
  std::string call_failed;
};

// Calls the void method `name` `signature` of `target` (a global reference) on the calling
// thread, with `arguments` as Java strings. The class and the method are looked up anew, each
// step is checked for a pending exception, which is printed with its line, described and
// cleared, and every local reference made here is deleted: the system's threads never return
// to Java to free them.
void callJavaVoidMethod(jobject target,
                        const char* name,
                        const char* signature,
                        const std::vector<std::string>& arguments,
                        const CallbackLines& lines);

// Deletes a global reference with the calling thread's own environment.
void deleteGlobalRef(jobject reference);

}  // namespace uibridge

#endif  // APPNATIVE_JAVA_CALLBACK_H_
