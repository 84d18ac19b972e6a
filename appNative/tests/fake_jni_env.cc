/*
 * Plays the part of a JVM in tests: the constructor fills the JNI function tables with the
 * functions of Thunks, which work on the one FakeJni instance. A test builds objects with fields,
 * methods and elements, and the code under test reads them through handles that are really
 * pointers to Ref records. Misuse, such as touching a deleted reference or calling on with an
 * exception pending, is collected as violation text instead of ending the test, while selected
 * calls go to a log. One mutex guards this state, and reset() clears the objects, references and
 * records between tests.
 */
#include "appNative/tests/fake_jni_env.h"

#include <cstring>

#include "appNative/java_vm.h"

namespace uibridge::testing {

namespace {
// Set by the FakeJni constructor. This thread counts as attached from the start; another thread
// has to go through AttachCurrentThreadAsDaemon first.
std::thread::id g_home_thread;
}  // namespace

// Static functions with the signatures that the JNI tables require. Those that call enter() take
// part in the exception bookkeeping; the delete, release and exception functions stay out of it,
// because JNI permits them while an exception is pending.
struct Thunks {
  static FakeJni& f() { return FakeJni::get(); }

  static jint GetJavaVM(JNIEnv*, JavaVM** vm) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().enter("GetJavaVM", false);
    *vm = f().vm();
    return JNI_OK;
  }

  static jint GetEnv(JavaVM*, void** env, jint) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    // All threads share one env here, whereas in a real JVM an environment belongs to a single
    // thread. Mistakes with threads are therefore recognised by the thread id and not by the
    // pointer.
    if (std::this_thread::get_id() != g_home_thread &&
        !f().attached_.count(std::this_thread::get_id())) {
      *env = nullptr;
      return JNI_EDETACHED;
    }
    *env = f().env();
    return JNI_OK;
  }

  static jint AttachCurrentThreadAsDaemon(JavaVM*, void** env, void*) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().attached_.insert(std::this_thread::get_id());
    f().log_.push_back("AttachCurrentThreadAsDaemon");
    *env = f().env();
    return JNI_OK;
  }

  static jint DetachCurrentThread(JavaVM*) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    // Detaching is recorded as a violation, and the thread stays in attached_.
    f().violations_.push_back("DetachCurrentThread");
    return JNI_OK;
  }

  static jboolean ExceptionCheck(JNIEnv*) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    // Asking is enough to satisfy enter(); a pending exception stays pending until it is described
    // or cleared.
    f().unchecked_ = nullptr;
    return f().pending_ ? JNI_TRUE : JNI_FALSE;
  }

  static void ExceptionDescribe(JNIEnv*) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().log_.push_back("ExceptionDescribe");
    // As in a real JVM, describing clears the exception.
    f().pending_ = false;
    f().unchecked_ = nullptr;
  }

  static void ExceptionClear(JNIEnv*) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().log_.push_back("ExceptionClear");
    f().pending_ = false;
    f().unchecked_ = nullptr;
  }

  static void DeleteLocalRef(JNIEnv*, jobject reference) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    if (!reference)
      return;
    FakeJni::Ref* r = f().ref(reference);
    // Argument references come from the test and play the caller's part, so the code under test
    // must not delete them.
    if (!r->live || r->kind == FakeJni::Kind::kGlobal)
      f().violations_.push_back("DeleteLocalRef of a dead or global reference");
    else if (r->kind == FakeJni::Kind::kArgument)
      f().violations_.push_back("DeleteLocalRef of an argument");
    // The Ref is marked dead but kept, so that a second delete or a later use can still be
    // recognised.
    r->live = false;
  }

  static void DeleteGlobalRef(JNIEnv*, jobject reference) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    if (!reference)
      return;
    // The shared env would work from any thread, so a thread that never attached has to be caught
    // explicitly.
    if (std::this_thread::get_id() != g_home_thread &&
        !f().attached_.count(std::this_thread::get_id())) {
      f().violations_.push_back("DeleteGlobalRef on a thread without its own environment");
    }
    FakeJni::Ref* r = f().ref(reference);
    if (!r->live || r->kind != FakeJni::Kind::kGlobal)
      f().violations_.push_back("DeleteGlobalRef of a dead or local reference");
    r->live = false;
    // The name is the title given to newTrayMenuItem: deleting the reference of the entry "olda"
    // logs "DeleteGlobalRef olda", which lets tests compare the order of deletions.
    f().log_.push_back("DeleteGlobalRef " + r->object->name);
  }

  static jobject NewGlobalRef(JNIEnv*, jobject reference) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().enter("NewGlobalRef", false);
    if (!reference)
      return nullptr;
    // The new Ref shares the Object with the source, so it stays usable after the local reference
    // is deleted.
    return f().makeRef(f().deref(reference), FakeJni::Kind::kGlobal);
  }

  static jclass GetObjectClass(JNIEnv*, jobject object) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().enter("GetObjectClass", true);
    if (!object) {
      f().violations_.push_back("GetObjectClass(NULL)");
      return nullptr;
    }
    // Lets a test take the path on which the class lookup fails with an exception pending. In the
    // other case the class is a local reference of its own, which liveLocalRefs() counts until it
    // is deleted.
    if (f().fail_object_class) {
      f().raise("GetObjectClass");
      return nullptr;
    }
    // A class reference stands for the object's own fields and methods.
    return static_cast<jclass>(f().makeRef(f().deref(object), FakeJni::Kind::kLocal));
  }

  static jmethodID GetMethodID(JNIEnv*, jclass clazz, const char* name, const char* signature) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().enter("GetMethodID", true);
    // Overloads differ by signature, so both parts form the key: "onNativeMenuClick" and "()V"
    // give "onNativeMenuClick()V", the form that addMethod() stores.
    std::string key = std::string(name) + signature;
    if (!f().deref(clazz)->methods.count(key)) {
      f().raise("NoSuchMethodError " + key);
      return nullptr;
    }
    // The id is the address of the key held in ids_. Inserting a known key yields the existing
    // element, so repeated lookups return the same id, and CallVoidMethodA can read the key back
    // from it.
    return reinterpret_cast<jmethodID>(const_cast<std::string*>(&*f().ids_.insert(key).first));
  }

  static jfieldID GetFieldID(JNIEnv*, jclass clazz, const char* name, const char* signature) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().enter("GetFieldID", true);
    auto& fields = f().deref(clazz)->fields;
    auto it = fields.find(name);
    // A wrong type fails like a missing field: asking for "title" with the signature "Z" raises
    // NoSuchFieldError, since it is stored as "Ljava/lang/String;".
    if (it == fields.end() || it->second.first != signature) {
      f().raise(std::string("NoSuchFieldError ") + name);
      return nullptr;
    }
    // Unlike a method id, a field id holds the name alone, because the signature was checked above
    // and fields are stored by name.
    return reinterpret_cast<jfieldID>(const_cast<std::string*>(&*f().ids_.insert(name).first));
  }

  // Turns the id back into a name and reads the value. The object must have that field, otherwise
  // at() throws a C++ exception and not a Java one.
  static jvalue field(jobject object, jfieldID id) {
    return f().deref(object)->fields.at(*reinterpret_cast<std::string*>(id)).second;
  }

  static jobject GetObjectField(JNIEnv*, jobject object, jfieldID id) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().enter("GetObjectField", true);
    jobject value = field(object, id).l;
    if (!value)
      return nullptr;
    // The stored value is the test's own reference. Each read gives out a fresh local one, as a
    // JVM does, so a caller that forgets to delete it shows up in liveLocalRefs().
    return f().makeRef(f().deref(value), FakeJni::Kind::kLocal);
  }

  static jboolean GetBooleanField(JNIEnv*, jobject object, jfieldID id) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().enter("GetBooleanField", true);
    return field(object, id).z;
  }

  static jsize GetArrayLength(JNIEnv*, jarray array) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().enter("GetArrayLength", true);
    FakeJni::Object* o = f().deref(array);
    // Byte arrays keep their content in bytes, object arrays in elements, so the kind decides
    // which size counts.
    return static_cast<jsize>(o->kind == "byte[]" ? o->bytes.size() : o->elements.size());
  }

  static jobject GetObjectArrayElement(JNIEnv*, jobjectArray array, jsize index) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().enter("GetObjectArrayElement", true);
    FakeJni::Object* element = f().deref(array)->elements.at(static_cast<size_t>(index));
    // A null element produces no reference, so there is nothing for the caller to delete.
    return element ? f().makeRef(element, FakeJni::Kind::kLocal) : nullptr;
  }

  static void GetByteArrayRegion(JNIEnv*, jbyteArray array, jsize start, jsize length, jbyte* out) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().enter("GetByteArrayRegion", true);
    const auto& bytes = f().deref(array)->bytes;
    memcpy(out, bytes.data() + start, static_cast<size_t>(length));
  }

  static const char* GetStringUTFChars(JNIEnv*, jstring string, jboolean*) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().enter("GetStringUTFChars", true);
    FakeJni::Object* o = f().deref(string);
    f().log_.push_back("GetStringUTFChars " + o->modified_utf8);
    // Counts calls since reset(), whatever the string. With the limit at 2, the first call
    // succeeds and the second returns null with an exception pending. The count is raised before
    // the comparison, so a limit of 0 never matches. A failed call leaves its "GetStringUTFChars"
    // line in the log without a matching release.
    if (++f().utf_calls_ == f().fail_string_utf_chars_at) {
      f().raise("OutOfMemoryError");
      return nullptr;
    }
    // The result itself tells the caller whether an exception was thrown.
    f().unchecked_ = nullptr;
    // Each call returns its own copy, whose address is the key in chars_out_. The release function
    // uses it to recognise characters that were never handed out or were already released.
    char* copy = strdup(o->modified_utf8.c_str());
    f().chars_out_[copy] = o->modified_utf8;
    return copy;
  }

  static void ReleaseStringUTFChars(JNIEnv*, jstring, const char* chars) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    auto it = f().chars_out_.find(chars);
    if (it == f().chars_out_.end()) {
      f().violations_.push_back("ReleaseStringUTFChars of unknown characters");
      // Unknown characters are left alone, because freeing them could be a second free.
      return;
    }
    f().log_.push_back("ReleaseStringUTFChars " + it->second);
    f().chars_out_.erase(it);
    free(const_cast<char*>(chars));
  }

  static jsize GetStringLength(JNIEnv*, jstring string) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().enter("GetStringLength", true);
    // The length is in UTF-16 units, so a character outside the basic plane counts as 2.
    return static_cast<jsize>(f().deref(string)->utf16.size());
  }

  static const jchar* GetStringChars(JNIEnv*, jstring string, jboolean*) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().enter("GetStringChars", true);
    FakeJni::Object* o = f().deref(string);
    f().log_.push_back("GetStringChars " + o->modified_utf8);
    // This counter is separate from the one for GetStringUTFChars, so a test can make either kind
    // of call fail on its own.
    if (++f().chars_calls_ == f().fail_string_chars_at) {
      f().raise("OutOfMemoryError");
      return nullptr;
    }
    f().unchecked_ = nullptr;
    // Not terminated, as the JVM's characters need not be.
    auto* copy = new jchar[o->utf16.size() + 1];
    memcpy(copy, o->utf16.data(), o->utf16.size() * sizeof(jchar));
    // For "ab" the buffer holds 'a', 'b', 0xFFFF. Code that looks for a terminating zero instead
    // of using GetStringLength picks up the extra unit.
    copy[o->utf16.size()] = 0xFFFF;
    f().chars_out_[copy] = o->modified_utf8;
    return copy;
  }

  static void ReleaseStringChars(JNIEnv*, jstring, const jchar* chars) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    auto it = f().chars_out_.find(chars);
    if (it == f().chars_out_.end()) {
      f().violations_.push_back("ReleaseStringChars of unknown characters");
      return;
    }
    f().log_.push_back("ReleaseStringChars " + it->second);
    f().chars_out_.erase(it);
    // Matches the new[] in GetStringChars; the UTF-8 copies come from strdup and go back through
    // free.
    delete[] chars;
  }

  static jstring NewStringUTF(JNIEnv*, const char* chars) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().enter("NewStringUTF", true);
    // Only the modified UTF-8 form is filled in. The UTF-16 form stays empty, so GetStringLength
    // returns 0 for a string made here.
    f().objects_.push_back(FakeJni::Object{"string", chars, {}, {}, {}, {}, {}, false, {}});
    return static_cast<jstring>(f().makeRef(&f().objects_.back(), FakeJni::Kind::kLocal));
  }

  static void CallVoidMethodA(JNIEnv*, jobject object, jmethodID method, const jvalue* args) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().enter("CallVoidMethodA", true);
    const std::string& key = *reinterpret_cast<std::string*>(method);
    std::string call = "call " + key.substr(0, key.find('('));
    size_t count = 0;
    // Each object parameter ends in ';' in the signature, so
    // "(Ljava/lang/String;Ljava/lang/String;)V" gives two arguments and "()V" none. Primitive
    // parameters are not counted, and the arguments are logged as strings, in the form "call name
    // [first] [second]".
    for (char c : key.substr(key.find('('))) {
      if (c == ';')
        ++count;
    }
    for (size_t i = 0; i < count; ++i)
      call += " [" + f().deref(args[i].l)->modified_utf8 + "]";
    // Logged before the exception is raised, so a call that throws still appears in the log.
    f().log_.push_back(call);
    if (f().deref(object)->throws)
      f().raise("exception from " + key);
  }

  // The variadic CallVoidMethod of the C++ JNIEnv in jni.h ends up here. Code under test has to
  // use the form that takes a jvalue array, whose arguments the fake can read.
  static void CallVoidMethodV(JNIEnv*, jobject, jmethodID, va_list) {
    std::lock_guard<std::recursive_mutex> lock(f().mutex_);
    f().violations_.push_back("CallVoidMethodV is not expected");
  }
};

FakeJni& FakeJni::get() {
  // Never deleted, so threads that are still running at exit can go on using it.
  static FakeJni* fake = new FakeJni();
  return *fake;
}

FakeJni::FakeJni() {
  g_home_thread = std::this_thread::get_id();
  // Only the functions assigned in this constructor have a fake behind them. Code under test that
  // starts to use another JNI function needs a thunk and an assignment here.
  functions_.GetJavaVM = Thunks::GetJavaVM;
  functions_.ExceptionCheck = Thunks::ExceptionCheck;
  functions_.ExceptionDescribe = Thunks::ExceptionDescribe;
  functions_.ExceptionClear = Thunks::ExceptionClear;
  functions_.DeleteLocalRef = Thunks::DeleteLocalRef;
  functions_.DeleteGlobalRef = Thunks::DeleteGlobalRef;
  functions_.NewGlobalRef = Thunks::NewGlobalRef;
  functions_.GetObjectClass = Thunks::GetObjectClass;
  functions_.GetMethodID = Thunks::GetMethodID;
  functions_.GetFieldID = Thunks::GetFieldID;
  functions_.GetObjectField = Thunks::GetObjectField;
  functions_.GetBooleanField = Thunks::GetBooleanField;
  functions_.GetArrayLength = Thunks::GetArrayLength;
  functions_.GetObjectArrayElement = Thunks::GetObjectArrayElement;
  functions_.GetByteArrayRegion = Thunks::GetByteArrayRegion;
  functions_.GetStringUTFChars = Thunks::GetStringUTFChars;
  functions_.ReleaseStringUTFChars = Thunks::ReleaseStringUTFChars;
  functions_.GetStringLength = Thunks::GetStringLength;
  functions_.GetStringChars = Thunks::GetStringChars;
  functions_.ReleaseStringChars = Thunks::ReleaseStringChars;
  functions_.NewStringUTF = Thunks::NewStringUTF;
  functions_.CallVoidMethodA = Thunks::CallVoidMethodA;
  functions_.CallVoidMethodV = Thunks::CallVoidMethodV;
  env_.functions = &functions_;
  invoke_.GetEnv = Thunks::GetEnv;
  invoke_.AttachCurrentThreadAsDaemon = Thunks::AttachCurrentThreadAsDaemon;
  invoke_.DetachCurrentThread = Thunks::DetachCurrentThread;
  vm_.functions = &invoke_;
}

// Handles and Object pointers obtained earlier are invalid afterwards. The attached threads and
// the ids in ids_ are kept, so a worker thread stays attached from one test to the next and a
// method or field id remains valid.
void FakeJni::reset() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  objects_.clear();
  refs_.clear();
  pending_ = false;
  unchecked_ = nullptr;
  utf_calls_ = 0;
  chars_calls_ = 0;
  fail_string_utf_chars_at = 0;
  fail_string_chars_at = 0;
  fail_object_class = false;
  log_.clear();
  violations_.clear();
}

// The handle is the address of the new Ref, so refs_ must not move its elements when it grows. The
// same holds for objects_, whose elements the Refs point to.
jobject FakeJni::makeRef(Object* object, Kind kind) {
  refs_.push_back(Ref{object, kind, true});
  return reinterpret_cast<jobject>(&refs_.back());
}

FakeJni::Ref* FakeJni::ref(jobject reference) {
  return reinterpret_cast<Ref*>(reference);
}

// Records the use of a dead reference but still returns its object, so the test runs on and can
// report all violations together. The reference must not be null.
FakeJni::Object* FakeJni::deref(jobject reference) {
  Ref* r = ref(reference);
  if (!r->live)
    violations_.push_back("use of a deleted reference");
  return r->object;
}

// Keeps the rule that a call which may throw is followed by an exception check. If GetFieldID is
// followed directly by GetObjectField, the record reads "GetObjectField without checking for an
// exception after GetFieldID". Only the pointer to the name is stored, so callers pass string
// literals.
void FakeJni::enter(const char* function, bool can_throw) {
  if (pending_)
    violations_.push_back(std::string(function) + " with an exception pending");
  else if (unchecked_)
    violations_.push_back(std::string(function) + " without checking for an exception after " +
                          unchecked_);
  unchecked_ = can_throw ? function : nullptr;
}

// The exception stays pending until ExceptionDescribe or ExceptionClear; until then enter()
// reports each further call.
void FakeJni::raise(const std::string& what) {
  pending_ = true;
  log_.push_back("throw " + what);
}

jobject FakeJni::newObject() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  objects_.push_back(Object{"object", {}, {}, {}, {}, {}, {}, false, {}});
  // The kArgument kind keeps references made by the test out of liveLocalRefs(), which then counts
  // only those the code under test obtained.
  return makeRef(&objects_.back(), Kind::kArgument);
}

// Both forms are passed in because they can differ in more than width: U+0000 is one UTF-16 unit
// but two bytes in modified UTF-8.
jstring FakeJni::newString(const std::string& modified_utf8, const std::u16string& utf16) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  objects_.push_back(Object{"string", modified_utf8, utf16, {}, {}, {}, {}, false, {}});
  return static_cast<jstring>(makeRef(&objects_.back(), Kind::kArgument));
}

jstring FakeJni::newString(const std::string& ascii) {
  // Widens each byte to one unit, which is correct for ASCII only.
  return newString(ascii, std::u16string(ascii.begin(), ascii.end()));
}

jbyteArray FakeJni::newBytes(const std::vector<int8_t>& bytes) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  objects_.push_back(Object{"byte[]", {}, {}, bytes, {}, {}, {}, false, {}});
  return static_cast<jbyteArray>(makeRef(&objects_.back(), Kind::kArgument));
}

jobjectArray FakeJni::newArray(const std::vector<jobject>& elements) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Object array{"object[]", {}, {}, {}, {}, {}, {}, false, {}};
  // The array stores the objects and not the test's references, so GetObjectArrayElement can make
  // a new local reference on each read.
  for (jobject element : elements)
    array.elements.push_back(element ? ref(element)->object : nullptr);
  objects_.push_back(std::move(array));
  return static_cast<jobjectArray>(makeRef(&objects_.back(), Kind::kArgument));
}

void FakeJni::setBoolean(jobject object, const std::string& name, bool value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  jvalue v;
  v.z = value ? JNI_TRUE : JNI_FALSE;
  // "Z" is the JNI descriptor of boolean, and GetFieldID compares the requested signature with it.
  ref(object)->object->fields[name] = {"Z", v};
}

void FakeJni::setObject(jobject object,
                        const std::string& name,
                        const std::string& descriptor,
                        jobject value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  jvalue v;
  // Fields hold argument references of the test, which live as long as the test.
  v.l = value;
  ref(object)->object->fields[name] = {descriptor, v};
}

// Afterwards GetFieldID raises NoSuchFieldError for this name, which lets a test try a class that
// lacks the field.
void FakeJni::removeField(jobject object, const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ref(object)->object->fields.erase(name);
}

void FakeJni::addMethod(jobject object, const std::string& name, const std::string& descriptor) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ref(object)->object->methods.insert(name + descriptor);
}

void FakeJni::setThrows(jobject object, bool throws) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Applies to the receiver: while it is set, each CallVoidMethodA on this object leaves an
  // exception pending.
  ref(object)->object->throws = throws;
}

// Builds an enabled, unselected entry that is no separator and has neither icon nor children;
// tests then change single fields. A field the code under test reads must be set here with its
// exact descriptor, or the lookup raises NoSuchFieldError.
jobject FakeJni::newTrayMenuItem(const std::string& title, const std::string& hot_key) {
  jobject item = newObject();
  ref(item)->object->name = title;
  setObject(item, "title", "Ljava/lang/String;", newString(title));
  setBoolean(item, "useMacTemplate", false);
  setObject(item, "icon", "[B", nullptr);
  setBoolean(item, "enabled", true);
  setBoolean(item, "separator", false);
  setBoolean(item, "selected", false);
  setObject(item, "hotKey", "Ljava/lang/String;", newString(hot_key));
  setChildren(item, nullptr);
  addMethod(item, "onNativeMenuClick", "()V");
  return item;
}

void FakeJni::setChildren(jobject item, jobject children) {
  setObject(item, "children", "[Lcom/quorvex/desktop/tray/TrayMenuItem;", children);
}

jobject FakeJni::newGlobal(jobject object) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Bypasses NewGlobalRef, so nothing is logged or checked, yet the reference counts in
  // liveGlobalRefs() until it is deleted.
  return makeRef(ref(object)->object, Kind::kGlobal);
}

int FakeJni::liveLocalRefs() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int count = 0;
  for (const Ref& r : refs_)
    count += r.live && r.kind == Kind::kLocal;
  return count;
}

// Deleted references stay in refs_ with live false and are skipped. A menu of a, a separator and b
// with the child b1 gives 4 while one global reference is held for each entry.
int FakeJni::liveGlobalRefs() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int count = 0;
  for (const Ref& r : refs_)
    count += r.live && r.kind == Kind::kGlobal;
  return count;
}

bool FakeJni::exceptionPending() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return pending_;
}

std::vector<std::string> FakeJni::log() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Returns a copy made under the lock, so a test can read it while other threads go on logging.
  return log_;
}

std::vector<std::string> FakeJni::violations() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return violations_;
}

// Puts each violation on its own line, so that a failed comparison prints the whole list.
std::string FakeJni::violationText() const {
  std::string text;
  for (const std::string& v : violations())
    text += v + "\n";
  return text;
}

int FakeJni::attachedThreads() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Counts threads that have attached since the process started, as neither reset() nor
  // DetachCurrentThread removes them. The home thread is included only if it attached explicitly.
  return static_cast<int>(attached_.size());
}

void FakeJniTest::SetUp() {
  // Comes first so that a pending exception or a violation from the previous test is not charged
  // to the calls made from here on.
  fake_.reset();
  recordJavaVm(env_);
  ASSERT_EQ(recordedJavaVm(), fake_.vm());
}

}  // namespace uibridge::testing
