#ifndef APPNATIVE_PLATFORM_NOTIFICATION_H_
#define APPNATIVE_PLATFORM_NOTIFICATION_H_

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace uibridge::platform {

struct NotificationError {
  std::string description;
};

// A user-info value: text, or something else (a number stands for every other kind).
using UserInfoValue = std::variant<std::string, int64_t>;
using UserInfo = std::map<std::string, UserInfoValue>;

enum class NotificationSound { kNone, kDefault };

struct NotificationContent {
  std::string title;
  std::string subtitle;
  std::string body;
  NotificationSound sound = NotificationSound::kNone;
  UserInfo userInfo;
  std::string threadIdentifier;
};

struct NotificationRequest {
  std::string identifier;
  NotificationContent content;
  // Always absent here: the notification is delivered at once.
  bool hasTrigger = false;
};

// A delivered user notification.
struct Notification {
  NotificationRequest request;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_NOTIFICATION_H_
