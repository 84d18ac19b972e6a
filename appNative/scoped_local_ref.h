#ifndef APPNATIVE_SCOPED_LOCAL_REF_H_
#define APPNATIVE_SCOPED_LOCAL_REF_H_

#include <jni.h>

namespace uibridge {

// Deletes a JNI local reference when it goes out of scope.
template <typename T>
class ScopedLocalRef {
 public:
  ScopedLocalRef(JNIEnv* env, T reference) : env_(env), reference_(reference) {}
  ScopedLocalRef(const ScopedLocalRef&) = delete;
  ScopedLocalRef& operator=(const ScopedLocalRef&) = delete;
  ~ScopedLocalRef() {
    if (reference_)
      env_->DeleteLocalRef(reference_);
  }

  T get() const { return reference_; }

 private:
  JNIEnv* env_;
  T reference_;
};

}  // namespace uibridge

#endif  // APPNATIVE_SCOPED_LOCAL_REF_H_
