#ifndef APPNATIVE_USER_NOTIFICATIONS_H_
#define APPNATIVE_USER_NOTIFICATIONS_H_

#include <jni.h>

#include <string>
#include <vector>

#include "appNative/platform/notification_center.h"

namespace uibridge {

struct ChatNotification {
  std::string message_id;
  std::string chat_id;
  std::string title;
  std::string subtitle;
  std::string body;
  std::string chat_type;
  bool with_sound = false;
};

// All on the main thread.
// Installs a new delegate with `target` (a global reference, or null) and asks for permission.
void askNotificationPermission(jobject target);
// Posts one notification, unless its message id, title or body is blank.
void showChatNotification(const ChatNotification& notification);
void removeChatNotifications(const std::string& chat_id);
void removeAllNotifications();

// Empty or white space only.
bool isBlank(const std::string& text);
// The message ids of the delivered notifications of `chat_id` (compared exactly), in order.
std::vector<std::string> chatMessageIds(const std::vector<platform::Notification>& delivered,
                                        const std::string& chat_id);

}  // namespace uibridge

#endif  // APPNATIVE_USER_NOTIFICATIONS_H_
