/*
 * Tells the notification centre how to present a notification and turns a click on one into a Java
 * call. The click's three strings are looked up in the notification's user info by userInfoText
 * and passed on by clickNotificationCallback. Both centre callbacks invoke their completion before
 * they return.
 */
#include "appNative/notification_delegate.h"

#include "appNative/java_callback.h"

namespace uibridge {

NotificationDelegate::~NotificationDelegate() {
  deleteGlobalRef(instance_);
}

void NotificationDelegate::willPresentNotification(const platform::Notification&,
                                                   std::function<void(uint64_t)> completion) {
  completion(platform::kPresentationOptionBadge | platform::kPresentationOptionSound |
             platform::kPresentationOptionAlert);
}

void NotificationDelegate::didReceiveNotificationResponse(
    const platform::Notification& notification,
    std::function<void()> completion) {
  // An exception from the lookups or the Java call ends here, so that the completion below still
  // runs.
  try {
    const platform::UserInfo& info = notification.request.content.userInfo;
    // A key that is missing or not text arrives as "", so the click is reported all the same.
    clickNotificationCallback(userInfoText(info, "messageID"), userInfoText(info, "chatID"),
                              userInfoText(info, "chatType"));
  } catch (...) {
  }
  completion();
}

void NotificationDelegate::clickNotificationCallback(const std::string& message_id,
                                                     const std::string& chat_id,
                                                     const std::string& chat_type) {
  // The signature declares three strings and no result; the argument list must keep that count and
  // the order message, chat, chat type.
  callJavaVoidMethod(
      instance_, "onNativeNotificationClick",
      "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", {message_id, chat_id, chat_type},
      CallbackLines{"Native: Could not get global object ref because object pointer is null",
                    "Native: Error when trying get object class",
                    "Native: Error when trying get method onNativeNotificationClick",
                    "Native: Error when call method onNativeNotificationClick"});
}

std::string userInfoText(const platform::UserInfo& info, const std::string& key) {
  auto it = info.find(key);
  if (it == info.end())
    return "";
  // get_if gives null for a value of another type, where std::get would throw.
  if (const std::string* text = std::get_if<std::string>(&it->second))
    return *text;
  return "";
}

}  // namespace uibridge
