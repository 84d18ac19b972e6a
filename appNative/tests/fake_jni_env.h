#ifndef APPNATIVE_TESTS_FAKE_JNI_ENV_H_
#define APPNATIVE_TESTS_FAKE_JNI_ENV_H_

#include <gtest/gtest.h>
#include <jni.h>

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace uibridge::testing {

// A JNI environment and JavaVM without a JVM, for the paths that a real JVM cannot be made to
// take or does not report: failing Get... calls, missing fields, and local references that a
// native thread piles up. It counts every reference, logs the calls that matter, and notes each
// breach of the JNI rules (a call with an exception pending or unchecked, a double delete).
// Only the functions that uibridge uses are filled in.
class FakeJni {
 public:
  struct Object {
    std::string kind;  // "object", "string", "byte[]", "object[]"
    std::string modified_utf8;
    std::u16string utf16;
    std::vector<int8_t> bytes;
    std::vector<Object*> elements;
    // Fields by name: their descriptor and value.
    std::map<std::string, std::pair<std::string, jvalue>> fields;
    std::set<std::string> methods;  // "name" + descriptor
    bool throws = false;
    // Shown in the log when a global reference to the object is deleted.
    std::string name;
  };

  // The test program's one VM; recorded by uibridge on its first export call.
  static FakeJni& get();

  JNIEnv* env() { return &env_; }
  JavaVM* vm() { return &vm_; }
  // Forgets every object, reference, log and scripted failure.
  void reset();

  // Objects that the test hands in, as argument references (never counted as leaks).
  jobject newObject();
  jstring newString(const std::string& modified_utf8, const std::u16string& utf16);
  jstring newString(const std::string& ascii);
  jbyteArray newBytes(const std::vector<int8_t>& bytes);
  jobjectArray newArray(const std::vector<jobject>& elements);
  void setBoolean(jobject object, const std::string& name, bool value);
  void setObject(jobject object,
                 const std::string& name,
                 const std::string& descriptor,
                 jobject value);
  void removeField(jobject object, const std::string& name);
  void addMethod(jobject object, const std::string& name, const std::string& descriptor);
  void setThrows(jobject object, bool throws);
  // A TrayMenuItem with all eight fields.
  jobject newTrayMenuItem(const std::string& title, const std::string& hot_key = "");
  void setChildren(jobject item, jobject children);
  jobject newGlobal(jobject object);

  // Scripted failures: the n-th call (from 1) of that function fails with an exception.
  int fail_string_utf_chars_at = 0;
  int fail_string_chars_at = 0;
  bool fail_object_class = false;

  int liveLocalRefs() const;
  int liveGlobalRefs() const;
  bool exceptionPending() const;
  std::vector<std::string> log() const;
  std::vector<std::string> violations() const;
  // The violations as one text, for test messages.
  std::string violationText() const;
  int attachedThreads() const;

 private:
  friend struct Thunks;
  enum class Kind { kArgument, kLocal, kGlobal };
  struct Ref {
    Object* object;
    Kind kind;
    bool live;
  };

  FakeJni();
  jobject makeRef(Object* object, Kind kind);
  Ref* ref(jobject reference);
  Object* deref(jobject reference);
  // Notes a breach when an exception is pending or was not checked for; `can_throw` marks the
  // calls after which the caller must check.
  void enter(const char* function, bool can_throw);
  void raise(const std::string& what);

  JNINativeInterface_ functions_{};
  JNIInvokeInterface_ invoke_{};
  JNIEnv env_;
  JavaVM vm_;
  mutable std::recursive_mutex mutex_;
  std::deque<Object> objects_;
  std::deque<Ref> refs_;
  std::set<std::string> ids_;
  std::map<const void*, std::string> chars_out_;
  bool pending_ = false;
  const char* unchecked_ = nullptr;
  int utf_calls_ = 0;
  int chars_calls_ = 0;
  std::vector<std::string> log_;
  std::vector<std::string> violations_;
  std::set<std::thread::id> attached_;
};

// Fixture: a fresh fake, recorded as the library's JavaVM (the test program has no other).
class FakeJniTest : public ::testing::Test {
 protected:
  void SetUp() override;

  FakeJni& fake_ = FakeJni::get();
  JNIEnv* env_ = fake_.env();
};

}  // namespace uibridge::testing

#endif  // APPNATIVE_TESTS_FAKE_JNI_ENV_H_
