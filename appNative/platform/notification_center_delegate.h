/*
 * Lets the owner of a notification centre answer arriving and clicked notifications through
 * completions, which may be called later than the method itself returns.
 */
#ifndef APPNATIVE_PLATFORM_NOTIFICATION_CENTER_DELEGATE_H_
#define APPNATIVE_PLATFORM_NOTIFICATION_CENTER_DELEGATE_H_

#include <cstdint>
#include <functional>

#include "appNative/platform/notification.h"

namespace uibridge::platform {

class NotificationCenterDelegate {
 public:
  virtual ~NotificationCenterDelegate() = default;
  // Called on the centre's system thread; the chosen options become the result of willPresent().
  virtual void willPresentNotification(const Notification& notification,
                                       std::function<void(uint64_t options)> completion) = 0;
  virtual void didReceiveNotificationResponse(const Notification& notification,
                                              std::function<void()> completion) = 0;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_NOTIFICATION_CENTER_DELEGATE_H_
