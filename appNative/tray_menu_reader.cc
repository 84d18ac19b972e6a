/*
 * Turns a Java array of tray menu items into a tree of native MenuItem objects, depth first.
 * parseChildren starts a TreeReader for one call, and its readArray and readEntry call each other
 * once per level, sharing one entry count for the whole tree. The first result other than kOk
 * travels up unchanged. On the way each level disposes of the entry it was building, with the
 * children read so far, and parseChildren disposes of the finished top-level entries.
 */
#include "appNative/tray_menu_reader.h"

#include "appNative/java_strings.h"
#include "appNative/scoped_local_ref.h"

namespace uibridge {

namespace {

// GetFieldID matches the descriptor exactly, so this must be the declared type of the `children`
// field.
const char kTrayMenuItemArray[] = "[Lcom/quorvex/desktop/tray/TrayMenuItem;";

class TreeReader {
 public:
  explicit TreeReader(JNIEnv* env) : env_(env) {}

  MenuReadResult readArray(jobjectArray items,
                           int depth,
                           std::vector<std::shared_ptr<MenuItem>>* entries) {
    if (!items)
      return MenuReadResult::kOk;
    const jsize length = env_->GetArrayLength(items);
    if (env_->ExceptionCheck())
      return MenuReadResult::kJavaError;
    // The top array has depth 1. An array at depth 64 is read and one with elements at depth 65 is
    // refused, but an empty one there is accepted.
    if (length > 0 && depth > kMaxMenuDepth)
      return MenuReadResult::kTooLarge;
    for (jsize i = 0; i < length; ++i) {
      ScopedLocalRef<jobject> element(env_, env_->GetObjectArrayElement(items, i));
      if (env_->ExceptionCheck())
        return MenuReadResult::kJavaError;
      // A null element would crash GetObjectClass.
      if (!element.get())
        continue;
      // Counts across all levels and leaves out null elements: entry 4096 is accepted, entry 4097
      // is refused.
      if (++count_ > kMaxMenuEntries)
        return MenuReadResult::kTooLarge;
      auto entry = std::make_shared<MenuItem>();
      MenuReadResult result = readEntry(element.get(), depth, entry.get());
      if (result != MenuReadResult::kOk) {
        // This entry is not in `entries` yet, so the callers' cleanup would miss it and the global
        // references it may already hold.
        disposeMenu({entry});
        return result;
      }
      entries->push_back(std::move(entry));
    }
    return MenuReadResult::kOk;
  }

 private:
  MenuReadResult readEntry(jobject element, int depth, MenuItem* entry) {
    ScopedLocalRef<jclass> clazz(env_, env_->GetObjectClass(element));
    if (!clazz.get() || env_->ExceptionCheck())
      return MenuReadResult::kJavaError;
    jobject children = nullptr;
    // The chain stops at the first failure, so no further field is read with an exception pending.
    // `children` comes last, so an earlier failure leaves no array reference to release.
    if (!readString(element, clazz.get(), "title", &entry->title) ||
        !readBoolean(element, clazz.get(), "useMacTemplate", &entry->useMacTemplate) ||
        !readBytes(element, clazz.get(), "icon", &entry->iconBytes) ||
        !readBoolean(element, clazz.get(), "enabled", &entry->isEnabled) ||
        !readBoolean(element, clazz.get(), "separator", &entry->isSeparator) ||
        !readBoolean(element, clazz.get(), "selected", &entry->isSelected) ||
        !readString(element, clazz.get(), "hotKey", &entry->hotKey) ||
        !readObject(element, clazz.get(), "children", kTrayMenuItemArray, &children)) {
      return MenuReadResult::kJavaError;
    }
    // Held while the submenu is read. With `element` and `clazz` that makes three local references
    // per open level, 192 at the full depth of 64.
    ScopedLocalRef<jobject> children_ref(env_, children);
    // Taken before the children are read, so that a failure further down finds it in the entry and
    // disposes of it.
    entry->trayItem = env_->NewGlobalRef(element);
    if (!entry->trayItem || env_->ExceptionCheck())
      return MenuReadResult::kJavaError;
    return readArray(static_cast<jobjectArray>(children), depth + 1, &entry->children);
  }

  jfieldID field(jclass clazz, const char* name, const char* signature) {
    jfieldID id = env_->GetFieldID(clazz, name, signature);
    if (!id || env_->ExceptionCheck())
      return nullptr;
    return id;
  }

  bool readObject(jobject element,
                  jclass clazz,
                  const char* name,
                  const char* signature,
                  jobject* value) {
    jfieldID id = field(clazz, name, signature);
    if (!id)
      return false;
    *value = env_->GetObjectField(element, id);
    // On failure the caller gets null and has no reference to delete.
    if (env_->ExceptionCheck()) {
      if (*value)
        env_->DeleteLocalRef(*value);
      *value = nullptr;
      return false;
    }
    return true;
  }

  bool readBoolean(jobject element, jclass clazz, const char* name, bool* value) {
    jfieldID id = field(clazz, name, "Z");
    if (!id)
      return false;
    *value = env_->GetBooleanField(element, id) == JNI_TRUE;
    return !env_->ExceptionCheck();
  }

  bool readString(jobject element, jclass clazz, const char* name, std::string* value) {
    jobject string = nullptr;
    if (!readObject(element, clazz, name, "Ljava/lang/String;", &string))
      return false;
    ScopedLocalRef<jobject> ref(env_, string);
    return readStringUtf8(env_, static_cast<jstring>(string), value);
  }

  bool readBytes(jobject element, jclass clazz, const char* name, std::vector<uint8_t>* value) {
    jobject array = nullptr;
    if (!readObject(element, clazz, name, "[B", &array))
      return false;
    ScopedLocalRef<jobject> ref(env_, array);
    // A null array counts as success and leaves the bytes empty.
    value->clear();
    if (!array)
      return true;
    const jsize length = env_->GetArrayLength(static_cast<jbyteArray>(array));
    if (env_->ExceptionCheck() || length < 0)
      return false;
    value->resize(static_cast<size_t>(length));
    if (length > 0) {
      env_->GetByteArrayRegion(static_cast<jbyteArray>(array), 0, length,
                               reinterpret_cast<jbyte*>(value->data()));
    }
    return !env_->ExceptionCheck();
  }

  JNIEnv* const env_;
  int count_ = 0;
};

}  // namespace

MenuReadResult parseChildren(JNIEnv* env,
                             jobjectArray items,
                             std::vector<std::shared_ptr<MenuItem>>* entries) {
  entries->clear();
  MenuReadResult result;
  try {
    result = TreeReader(env).readArray(items, 1, entries);
  } catch (...) {
    result = MenuReadResult::kJavaError;
  }
  if (result != MenuReadResult::kOk) {
    // These are the top-level entries finished before the failure; readArray has already disposed
    // of the failing one.
    disposeMenu(*entries);
    entries->clear();
  }
  return result;
}

}  // namespace uibridge
