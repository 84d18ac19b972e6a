/*
 * Turns a Dock reopen request into a call on a Java target. One process-wide delegate holds the
 * target's global reference; setAppDelegate creates it or hands it a newer target, and
 * destroyAppDelegate empties it but leaves it in place for reuse. A reopen with no visible windows
 * goes through clickDockCallback to callJavaVoidMethod.
 */
#include "appNative/app_delegate.h"

#include <memory>

#include "appNative/java_callback.h"

namespace uibridge {

namespace {

const char kNullTarget[] = "Native: Could not get global object ref because object pointer is null";

// The process's delegate. The application does not retain its delegate, so this holds it until
// the process ends.
AppDelegate* g_app_delegate = nullptr;

}  // namespace

AppDelegate::~AppDelegate() {
  deleteGlobalRef(target_);
}

void AppDelegate::updateObjRef(jobject target) {
  if (!target)
    return;
  deleteGlobalRef(target_);
  target_ = target;
}

void AppDelegate::destroy() {
  deleteGlobalRef(target_);
  // Nulling the field keeps the destructor or a later update from deleting the same reference
  // twice.
  target_ = nullptr;
}

void AppDelegate::clickDockCallback() {
  // Building the strings can throw, and an exception must not unwind into the platform code that
  // called the delegate.
  try {
    callJavaVoidMethod(
        target_, "appShouldReopen", "()V", {},
        CallbackLines{kNullTarget, "",
                      "Native: Could not get methodID because method return is null",
                      "Native: Error when call method applicationShouldHandleReopen"});
  } catch (...) {
  }
}

bool AppDelegate::applicationShouldHandleReopen(platform::Application*, bool has_visible_windows) {
  if (!has_visible_windows)
    clickDockCallback();
  return has_visible_windows;
}

void setAppDelegate(jobject target) {
  if (g_app_delegate) {
    g_app_delegate->updateObjRef(target);
    return;
  }
  g_app_delegate = new AppDelegate(target);
  if (platform::Application* app = platform::Application::current())
    app->setDelegate(g_app_delegate);
}

void destroyAppDelegate() {
  if (g_app_delegate)
    g_app_delegate->destroy();
}

}  // namespace uibridge
