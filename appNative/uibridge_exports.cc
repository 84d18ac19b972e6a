// The library's whole surface: the native methods of the desktop application's classes, bound
// by the JVM through their JNI short names. Each converts its arguments on the calling thread
// and hands values only (strings, numbers, handles, global references, byte copies) to the main
// thread. No C++ exception may reach the JVM.

#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include "appNative/app_delegate.h"
#include "appNative/app_menu.h"
#include "appNative/application_state.h"
#include "appNative/java_strings.h"
#include "appNative/java_vm.h"
#include "appNative/main_thread.h"
#include "appNative/status_bar.h"
#include "appNative/tray_menu_reader.h"
#include "appNative/user_notifications.h"
#include "appNative/window_chrome.h"

// Both halves are needed for the JVM to bind a method: extern "C" keeps the JNI short name
// unmangled, and JNIEXPORT keeps the symbol visible outside the library. Renaming a package, class
// or method on the Java side without renaming the function here ends in an UnsatisfiedLinkError at
// the first call.
#define UIBRIDGE_EXPORT extern "C" JNIEXPORT

using namespace uibridge;

namespace {

// Reads each string in turn, releasing one before getting the next. False (with the JVM's
// exception pending) at the first that fails.
bool readStrings(JNIEnv* env,
                 std::initializer_list<std::pair<jstring, std::string*>> strings,
                 bool (*read)(JNIEnv*, jstring, std::string*)) {
  for (const auto& [string, out] : strings) {
    // Stops at once, because JNI permits very few calls while an exception is pending. The outputs
    // after the failing string stay as they were, so a caller must discard the whole set.
    if (!read(env, string, out))
      return false;
  }
  return true;
}

}  // namespace

// com.quorvex.desktop.platform.utils.platform.macos.UtilsKt

UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_platform_utils_platform_macos_UtilsKt_activateFocus(JNIEnv* env, jclass) {
  // Each export makes this call first, before it reads an argument or posts work. A new export has
  // to keep that order.
  recordJavaVm(env);
  // The handler covers copying the captures as well as posting. If either throws, the request is
  // dropped and the Java caller sees a normal return.
  try {
    postToMainThread([] { activateFocus(); });
  } catch (...) {
  }
}

// The window travels as a plain number and is looked up only when the task runs on the main
// thread. A window that closes in between is then simply not found, and nothing happens.
UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_platform_utils_platform_macos_UtilsKt_setWindowAppearance(JNIEnv* env,
                                                                                   jclass,
                                                                                   jlong window,
                                                                                   jboolean dark) {
  recordJavaVm(env);
  try {
    // Only the value 1 counts as true. A raw jboolean of 2 would give false here, where a plain
    // conversion to bool would give true.
    const bool is_dark = dark == JNI_TRUE;
    postToMainThread([window, is_dark] { setWindowAppearance(window, is_dark); });
  } catch (...) {
  }
}

// The five titles are copied to std::string before anything is posted, since the jstring arguments
// are local references, valid only on this thread and only until the call returns.
UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_platform_utils_platform_macos_UtilsKt_setupAppMenu(JNIEnv* env,
                                                                            jclass,
                                                                            jstring app_title,
                                                                            jstring hide,
                                                                            jstring hide_others,
                                                                            jstring show_all,
                                                                            jstring quit) {
  recordJavaVm(env);
  try {
    AppMenuTitles titles;
    // The pairs fix the reading order: application title, hide, hide others, show all, quit. All
    // five take the UTF-8 route, so one reader function serves the whole list.
    if (!readStrings(env,
                     {{app_title, &titles.app_title},
                      {hide, &titles.hide},
                      {hide_others, &titles.hide_others},
                      {show_all, &titles.show_all},
                      {quit, &titles.quit}},
                     readStringUtf8)) {
      // Returns with the JVM's exception still pending, so it is thrown in the Java caller as soon
      // as this call ends. No menu is built from a partial set of titles.
      return;
    }
    // The titles move into the task, which then owns them; this frame is usually gone by the time
    // the main thread runs it.
    postToMainThread([titles = std::move(titles)] { setupAppMenu(titles); });
  } catch (...) {
  }
}

// com.quorvex.desktop.base.ui.utils.platform.macos.UtilsKt

UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_base_ui_utils_platform_macos_UtilsKt_setUpWindow(JNIEnv* env,
                                                                          jclass,
                                                                          jlong window) {
  recordJavaVm(env);
  try {
    // False drops the window's shadow. This argument is the sole difference from
    // setUpWindowRemoteViewer, which shares the same chrome code.
    postToMainThread([window] { setUpWindowChrome(window, false); });
  } catch (...) {
  }
}

UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_base_ui_utils_platform_macos_UtilsKt_setUpWindowRemoteViewer(
    JNIEnv* env,
    jclass,
    jlong window) {
  recordJavaVm(env);
  try {
    // True keeps the shadow, while the rest of the chrome is the same as for setUpWindow.
    postToMainThread([window] { setUpWindowChrome(window, true); });
  } catch (...) {
  }
}

// The flag is not consulted: the application only ever disables the button.
UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_base_ui_utils_platform_macos_UtilsKt_enabledZoomButton(JNIEnv* env,
                                                                                jclass,
                                                                                jlong window,
                                                                                jboolean) {
  recordJavaVm(env);
  try {
    // Passing true from Java therefore disables the button too.
    postToMainThread([window] { disableZoomButton(window); });
  } catch (...) {
  }
}

// com.quorvex.wvn.utils.platform.macos.UtilsKt

UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_wvn_utils_platform_macos_UtilsKt_setMenuBarVisible(JNIEnv* env,
                                                                    jclass,
                                                                    jboolean visible) {
  recordJavaVm(env);
  try {
    const bool show = visible == JNI_TRUE;
    postToMainThread([show] { setMenuBarVisible(show); });
  } catch (...) {
  }
}

// com.quorvex.desktop.ui.utils.platform.macos.UtilsKt

UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_ui_utils_platform_macos_UtilsKt_showDockBadge(JNIEnv* env,
                                                                       jclass,
                                                                       jint count) {
  recordJavaVm(env);
  try {
    const int value = count;
    postToMainThread([value] { showDockBadge(value); });
  } catch (...) {
  }
}

// com.quorvex.desktop.base.ui.utils.ScreenUtilsKt

UIBRIDGE_EXPORT jdouble JNICALL
Java_com_quorvex_desktop_base_ui_utils_ScreenUtilsKt_getMacOsVisibleFrameHeight(JNIEnv* env,
                                                                                jclass,
                                                                                jdouble,
                                                                                jdouble) {
  recordJavaVm(env);
  try {
    // Blocks the calling thread until the main thread has produced the height, because Java needs
    // the number as the return value. The two jdouble arguments stay unnamed and have no influence
    // on the result.
    return waitForMainThread<double>([] { return mainScreenVisibleHeight(); }, 0.0);
  } catch (...) {
    // The same 0.0 that is handed to waitForMainThread, so Java has a single value to test for
    // when no height could be had.
    return 0.0;
  }
}

// com.quorvex.desktop.ui.services.navigation.RootNavigationService

UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_ui_services_navigation_RootNavigationService_setDelegate(JNIEnv* env,
                                                                                  jobject,
                                                                                  jobject target) {
  recordJavaVm(env);
  // A local reference dies when this call returns and may not be used on another thread, so the
  // task needs a global one. A null target is passed on as null and is not an error.
  jobject reference = target ? env->NewGlobalRef(target) : nullptr;
  try {
    postToMainThread([reference] { setAppDelegate(reference); });
  } catch (...) {
    // Reached when the task could not be posted. Nothing else holds the global reference then, and
    // without this release the Java object could never be collected. Once posting succeeds, the
    // reference belongs to the main-thread side and must not be deleted here.
    if (reference)
      env->DeleteGlobalRef(reference);
  }
}

UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_ui_services_navigation_RootNavigationService_destroyAppDelegate(
    JNIEnv* env,
    jobject) {
  recordJavaVm(env);
  try {
    postToMainThread([] { destroyAppDelegate(); });
  } catch (...) {
  }
}

// com.quorvex.desktop.notification.utils.platform.macos.NotificationPeer

UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_notification_utils_platform_macos_NotificationPeer_askPermission(
    JNIEnv* env,
    jobject,
    jobject target) {
  recordJavaVm(env);
  // Ownership works as in setDelegate: the global reference goes with the task, and this function
  // deletes it only if posting throws.
  jobject reference = target ? env->NewGlobalRef(target) : nullptr;
  try {
    postToMainThread([reference] { askNotificationPermission(reference); });
  } catch (...) {
    if (reference)
      env->DeleteGlobalRef(reference);
  }
}

// Six strings and a flag become one ChatNotification value. Blank ids or texts are not refused
// here: the task is posted anyway, and showChatNotification drops it on the main thread.
UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_notification_utils_platform_macos_NotificationPeer_showNotification(
    JNIEnv* env,
    jobject,
    jstring message_id,
    jstring chat_id,
    jstring title,
    jstring subtitle,
    jstring body,
    jstring chat_type,
    jboolean with_sound) {
  recordJavaVm(env);
  try {
    ChatNotification notification;
    notification.with_sound = with_sound == JNI_TRUE;
    // The ids travel by the UTF-8 route, the texts that the user reads by the UTF-16 route; the
    // strings are read in argument order.
    if (!readStringUtf8(env, message_id, &notification.message_id) ||
        !readStringUtf8(env, chat_id, &notification.chat_id) ||
        !readStringUtf16(env, title, &notification.title) ||
        !readStringUtf16(env, subtitle, &notification.subtitle) ||
        !readStringUtf16(env, body, &notification.body) ||
        !readStringUtf8(env, chat_type, &notification.chat_type)) {
      // The || chain stops at the first string that fails, so no further JNI call is made with the
      // exception pending, and the half-filled notification is thrown away.
      return;
    }
    postToMainThread(
        [notification = std::move(notification)] { showChatNotification(notification); });
  } catch (...) {
  }
}

UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_notification_utils_platform_macos_NotificationPeer_removeChatNotifications(
    JNIEnv* env,
    jobject,
    jstring chat_id) {
  recordJavaVm(env);
  try {
    std::string chat;
    // A failed read must not go on with an empty chat id, because chatMessageIds would then match
    // the notifications whose stored chat id is empty.
    if (!readStringUtf8(env, chat_id, &chat))
      return;
    postToMainThread([chat = std::move(chat)] { removeChatNotifications(chat); });
  } catch (...) {
  }
}

UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_notification_utils_platform_macos_NotificationPeer_removeAllNotifications(
    JNIEnv* env,
    jobject) {
  recordJavaVm(env);
  try {
    postToMainThread([] { removeAllNotifications(); });
  } catch (...) {
  }
}

// com.quorvex.desktop.tray.utils.platform.macos.StatusBarPeer

UIBRIDGE_EXPORT jlong JNICALL
Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_createStatusBar(JNIEnv* env,
                                                                                 jobject) {
  recordJavaVm(env);
  try {
    // Waits for the main thread, since Java needs the handle for the later calls on this status
    // bar. The cast keeps all 64 bits, and the other exports cast back, so a handle above the
    // jlong range appears negative in Java and still works.
    return static_cast<jlong>(
        waitForMainThread<uint64_t>([] { return createStatusBar(); }, uint64_t{0}));
  } catch (...) {
    // Zero stands for no status bar: setupIcon and setupStatusBarMenu return early when they are
    // given it.
    return 0;
  }
}

UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_destroyStatusBar(JNIEnv* env,
                                                                                  jobject,
                                                                                  jlong handle) {
  recordJavaVm(env);
  try {
    // Undoes the cast made in createStatusBar, bit for bit.
    const auto id = static_cast<uint64_t>(handle);
    postToMainThread([id] { destroyStatusBar(id); });
  } catch (...) {
  }
}

// Copies the Java array into a vector owned by the task, because the array reference is not valid
// on the main thread. A zero handle or a null array ends the call before any JNI array function is
// used.
UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_setupIcon(JNIEnv* env,
                                                                           jobject,
                                                                           jlong handle,
                                                                           jbyteArray png) {
  recordJavaVm(env);
  if (handle == 0 || !png)
    return;
  try {
    const jsize length = env->GetArrayLength(png);
    // Checked before the length is used as a size: a negative jsize cast to size_t would ask for
    // an enormous vector.
    if (env->ExceptionCheck() || length < 0)
      return;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    // An empty array skips the copy, since data() of an empty vector may be null. It is still
    // posted, and setupStatusBarIcon receives zero bytes.
    if (length > 0) {
      // The region call copies into our own memory, so there is no pinned array to release on any
      // path, including the early return below.
      env->GetByteArrayRegion(png, 0, length, reinterpret_cast<jbyte*>(bytes.data()));
      if (env->ExceptionCheck())
        return;
    }
    const auto id = static_cast<uint64_t>(handle);
    postToMainThread([id, bytes = std::move(bytes)] { setupStatusBarIcon(id, bytes); });
  } catch (...) {
  }
}

UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_setupStatusBarMenu(
    JNIEnv* env,
    jobject,
    jlong handle,
    jobjectArray items) {
  recordJavaVm(env);
  if (handle == 0)
    return;
  try {
    std::vector<std::shared_ptr<MenuItem>> entries;
    // Any result other than kOk posts nothing. Some failures leave a Java exception pending, such
    // as an item without an expected field, while a menu that contains itself is refused without
    // one.
    if (parseChildren(env, items, &entries) != MenuReadResult::kOk)
      return;
    const auto id = static_cast<uint64_t>(handle);
    // The lambda is mutable so that the entries can be moved out of it. In a const lambda
    // std::move would quietly copy the vector instead. After the first run the capture is spent,
    // so the task is good for one call.
    postToMainThread([id, entries = std::move(entries)]() mutable {
      setupStatusBarMenu(id, std::move(entries));
    });
  } catch (...) {
  }
}

UIBRIDGE_EXPORT void JNICALL
Java_com_quorvex_desktop_tray_utils_platform_macos_StatusBarPeer_setupTooltip(JNIEnv* env,
                                                                              jobject,
                                                                              jlong handle,
                                                                              jstring text) {
  recordJavaVm(env);
  try {
    std::string tooltip;
    // The tooltip is text shown to the user and takes the UTF-16 route, like a notification's
    // title. On failure the exception stays pending and nothing is posted.
    if (!readStringUtf16(env, text, &tooltip))
      return;
    const auto id = static_cast<uint64_t>(handle);
    postToMainThread([id, tooltip = std::move(tooltip)] { setupStatusBarTooltip(id, tooltip); });
  } catch (...) {
  }
}
