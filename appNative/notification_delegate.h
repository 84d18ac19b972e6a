#ifndef APPNATIVE_NOTIFICATION_DELEGATE_H_
#define APPNATIVE_NOTIFICATION_DELEGATE_H_

#include <jni.h>

#include <string>

#include "appNative/platform/notification_center.h"

namespace uibridge {

// The notification centre's delegate: shows notifications while the application is active and
// reports clicks to the Java target's onNativeNotificationClick. Its methods run on the
// centre's thread; it owns the target's global reference.
class NotificationDelegate : public platform::NotificationCenterDelegate {
 public:
  explicit NotificationDelegate(jobject instance) : instance_(instance) {}
  NotificationDelegate(const NotificationDelegate&) = delete;
  NotificationDelegate& operator=(const NotificationDelegate&) = delete;
  // Runs on whichever thread releases the delegate last, so it uses that thread's environment.
  ~NotificationDelegate() override;

  void willPresentNotification(const platform::Notification& notification,
                               std::function<void(uint64_t options)> completion) override;
  void didReceiveNotificationResponse(const platform::Notification& notification,
                                      std::function<void()> completion) override;

  void clickNotificationCallback(const std::string& message_id,
                                 const std::string& chat_id,
                                 const std::string& chat_type);

 private:
  const jobject instance_;
};

// The text under `key`, or "" when it is missing or not text.
std::string userInfoText(const platform::UserInfo& info, const std::string& key);

}  // namespace uibridge

#endif  // APPNATIVE_NOTIFICATION_DELEGATE_H_
