/*
 * Shows, finds and removes chat notifications through the platform's notification centre. Each
 * shown notification carries its chat id and message id in userInfo; removal asks the centre for
 * what has been delivered, picks the entries whose stored chat id matches, and removes them by
 * message id. That works because the message id is also the request identifier. The centre answers
 * through callbacks, so results and errors arrive after the functions have returned and are at
 * most printed.
 */
#include "appNative/user_notifications.h"

#include <memory>

#include "appNative/diagnostics.h"
#include "appNative/modified_utf8.h"
#include "appNative/notification_delegate.h"

namespace uibridge {

namespace {

// The centre does not retain its delegate; this slot does, and only the main thread uses it.
std::shared_ptr<NotificationDelegate>* g_delegate = nullptr;

// Looks at one UTF-16 unit at a time, which is enough because the listed characters all fit in one
// unit. Half of a surrogate pair never matches, so an emoji counts as text.
bool isWhiteSpace(char16_t unit) {
  switch (unit) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return unit >= 0x2000 && unit <= 0x200A;
  }
}

}  // namespace

void askNotificationPermission(jobject target) {
  // Created at the first call and never freed, so no destructor runs for it at exit.
  if (!g_delegate)
    g_delegate = new std::shared_ptr<NotificationDelegate>();
  *g_delegate = std::make_shared<NotificationDelegate>(target);
  platform::NotificationCenter& center = platform::NotificationCenter::current();
  // The slot must own the new delegate before the centre is told of it, as the centre would not
  // keep it alive.
  center.setDelegate(*g_delegate);
  center.requestAuthorization(
      platform::kAuthorizationOptionBadge | platform::kAuthorizationOptionSound |
          platform::kAuthorizationOptionAlert | platform::kAuthorizationOptionProvisional,
      [](bool granted, const platform::NotificationError* error) {
        // Building the message allocates and can throw, and no exception may escape into the
        // centre that runs the callback.
        try {
          if (error) {
            printLine("Native: Error while request notification permission " + error->description);
            return;
          }
          // A refusal without an error prints nothing.
          if (granted)
            printLine("Native: Notification permission granted");
        } catch (...) {
        }
      });
}

void showChatNotification(const ChatNotification& n) {
  // A blank subtitle, chat id or chat type is accepted.
  if (isBlank(n.message_id) || isBlank(n.title) || isBlank(n.body))
    return;
  platform::NotificationContent content;
  content.title = n.title;
  content.subtitle = n.subtitle;
  content.body = n.body;
  content.sound = platform::NotificationSound::kDefault;
  // chatMessageIds reads the first two keys back, so their spelling must match there.
  content.userInfo = {
      {"chatID", n.chat_id}, {"messageID", n.message_id}, {"chatType", n.chat_type}};
  content.threadIdentifier = n.chat_id;
  if (!n.with_sound)
    content.sound = platform::NotificationSound::kNone;
  // Using the message id as identifier is what lets removeChatNotifications pass stored message
  // ids straight to the centre.
  platform::NotificationRequest request{n.message_id, std::move(content), false};
  platform::NotificationCenter::current().addNotificationRequest(
      std::move(request), [](const platform::NotificationError* error) {
        if (!error)
          return;
        try {
          printLine("Native: Error while add notification " + error->description);
        } catch (...) {
        }
      });
}

void removeChatNotifications(const std::string& chat_id) {
  // The callback captures the chat id by value, because the caller's string may be gone when the
  // list arrives.
  platform::NotificationCenter::current().getDeliveredNotifications(
      [chat_id](std::vector<platform::Notification> delivered) {
        try {
          std::vector<std::string> ids = chatMessageIds(delivered, chat_id);
          if (!ids.empty())
            platform::NotificationCenter::current().removeDeliveredNotifications(ids);
        } catch (...) {
        }
      });
}

void removeAllNotifications() {
  platform::NotificationCenter::current().removeAllDeliveredNotifications();
}

bool isBlank(const std::string& text) {
  // An empty text never enters the loop and is blank.
  for (char16_t unit : utf8ToUtf16(text)) {
    if (!isWhiteSpace(unit))
      return false;
  }
  return true;
}

std::vector<std::string> chatMessageIds(const std::vector<platform::Notification>& delivered,
                                        const std::string& chat_id) {
  std::vector<std::string> ids;
  for (const platform::Notification& notification : delivered) {
    const platform::UserInfo& info = notification.request.content.userInfo;
    auto chat = info.find("chatID");
    auto message = info.find("messageID");
    if (chat == info.end() || message == info.end())
      continue;
    // get_if gives null when the value is not a string, so an entry with a number for either id is
    // skipped without an exception.
    const std::string* chat_text = std::get_if<std::string>(&chat->second);
    const std::string* message_text = std::get_if<std::string>(&message->second);
    if (chat_text && message_text && *chat_text == chat_id)
      ids.push_back(*message_text);
  }
  return ids;
}

}  // namespace uibridge
