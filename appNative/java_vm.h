#ifndef APPNATIVE_JAVA_VM_H_
#define APPNATIVE_JAVA_VM_H_

#include <jni.h>

namespace uibridge {

// Records the hosting JVM from the first export call's environment; later calls change nothing.
void recordJavaVm(JNIEnv* env);
JavaVM* recordedJavaVm();

// The environment of the calling thread. A thread that is not attached yet is attached as a
// daemon and never detached, since the threads that call back into Java are driven by the
// system and may be reused. Null while no JavaVM is recorded or when attaching fails.
JNIEnv* currentThreadEnv();

}  // namespace uibridge

#endif  // APPNATIVE_JAVA_VM_H_
