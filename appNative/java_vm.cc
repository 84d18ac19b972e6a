/*
 * Keeps the process's JavaVM in an atomic pointer and derives each thread's environment from it.
 * An environment belongs to one thread, so it is looked up per call and not stored.
 */
#include "appNative/java_vm.h"

#include <atomic>

namespace uibridge {

namespace {
std::atomic<JavaVM*> g_java_vm{nullptr};
}  // namespace

void recordJavaVm(JNIEnv* env) {
  if (g_java_vm.load(std::memory_order_acquire))
    return;
  JavaVM* vm = nullptr;
  if (env->GetJavaVM(&vm) != JNI_OK || !vm)
    return;
  // If two threads get here together, the first exchange wins and the other changes nothing.
  JavaVM* expected = nullptr;
  g_java_vm.compare_exchange_strong(expected, vm, std::memory_order_acq_rel);
}

JavaVM* recordedJavaVm() {
  return g_java_vm.load(std::memory_order_acquire);
}

JNIEnv* currentThreadEnv() {
  JavaVM* vm = recordedJavaVm();
  if (!vm)
    return nullptr;
  void* env = nullptr;
  jint result = vm->GetEnv(&env, JNI_VERSION_1_6);
  if (result == JNI_OK)
    return static_cast<JNIEnv*>(env);
  // Attaching helps just a detached thread; other errors, such as an unsupported version, give
  // null.
  if (result != JNI_EDETACHED)
    return nullptr;
  JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>("uibridge native"), nullptr};
  if (vm->AttachCurrentThreadAsDaemon(&env, &args) != JNI_OK)
    return nullptr;
  return static_cast<JNIEnv*>(env);
}

}  // namespace uibridge
