#ifndef APPNATIVE_TRAY_MENU_READER_H_
#define APPNATIVE_TRAY_MENU_READER_H_

#include <jni.h>

#include <memory>
#include <vector>

#include "appNative/menu_item.h"

namespace uibridge {

// Menu trees deeper or larger than this are refused: an entry that lists itself among its
// children would otherwise be read without end.
constexpr int kMaxMenuDepth = 64;
constexpr int kMaxMenuEntries = 4096;

enum class MenuReadResult {
  kOk,
  // A JNI call failed, with its exception pending (a missing field, no memory).
  kJavaError,
  // The tree exceeds the caps above.
  kTooLarge,
};

// Reads an array of TrayMenuItem objects, with their children, on the calling thread; null
// elements are skipped. Each entry keeps a global reference to its TrayMenuItem. Every local
// reference made is deleted; on failure everything made is deleted too and `entries` is left
// empty.
MenuReadResult parseChildren(JNIEnv* env,
                             jobjectArray items,
                             std::vector<std::shared_ptr<MenuItem>>* entries);

}  // namespace uibridge

#endif  // APPNATIVE_TRAY_MENU_READER_H_
