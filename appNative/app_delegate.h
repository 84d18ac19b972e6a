#ifndef APPNATIVE_APP_DELEGATE_H_
#define APPNATIVE_APP_DELEGATE_H_

#include <jni.h>

#include "appNative/platform/application.h"

namespace uibridge {

// The application's delegate: passes a Dock reopen request without visible windows to the
// Java target's appShouldReopen. Lives on the main thread.
class AppDelegate : public platform::ApplicationDelegate {
 public:
  explicit AppDelegate(jobject target) : target_(target) {}
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;
  ~AppDelegate() override;

  // A null target keeps the current one; otherwise the old reference is deleted.
  void updateObjRef(jobject target);
  // Drops the target.
  void destroy();
  void clickDockCallback();

  bool applicationShouldHandleReopen(platform::Application* application,
                                     bool has_visible_windows) override;

 private:
  jobject target_;
};

// Main thread, with a global reference made on the calling thread (null for a null target).
// The first call creates the process's one delegate and installs it when the application
// exists; later calls only hand it the new target.
void setAppDelegate(jobject target);
// Main thread.
void destroyAppDelegate();

}  // namespace uibridge

#endif  // APPNATIVE_APP_DELEGATE_H_
