#ifndef APPNATIVE_PLATFORM_NOTIFICATION_CENTER_H_
#define APPNATIVE_PLATFORM_NOTIFICATION_CENTER_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "appNative/platform/notification.h"
#include "appNative/platform/notification_center_delegate.h"

namespace uibridge::platform {

constexpr uint64_t kAuthorizationOptionBadge = 1;
constexpr uint64_t kAuthorizationOptionSound = 2;
constexpr uint64_t kAuthorizationOptionAlert = 4;
constexpr uint64_t kAuthorizationOptionProvisional = 64;
constexpr uint64_t kPresentationOptionBadge = 1;
constexpr uint64_t kPresentationOptionSound = 2;
constexpr uint64_t kPresentationOptionAlert = 4;

// The user-notification centre. Callable from any thread; its completions and its delegate
// calls run on a "system" thread of its own.
class NotificationCenter {
 public:
  using AuthorizationCompletion = std::function<void(bool granted, const NotificationError*)>;
  using AddCompletion = std::function<void(const NotificationError*)>;
  using DeliveredCompletion = std::function<void(std::vector<Notification>)>;

  static NotificationCenter& current();

  // Not retained: a delegate that its owner releases is gone for the centre too.
  void setDelegate(std::weak_ptr<NotificationCenterDelegate> delegate);
  void requestAuthorization(uint64_t options, AuthorizationCompletion completion);
  // A request whose identifier is delivered already replaces that notification.
  void addNotificationRequest(NotificationRequest request, AddCompletion completion);
  void getDeliveredNotifications(DeliveredCompletion completion);
  void removeDeliveredNotifications(const std::vector<std::string>& identifiers);
  void removeAllDeliveredNotifications();

  // What tests script and read.
  void scriptAuthorization(bool granted, std::optional<std::string> error);
  void scriptAddError(std::optional<std::string> error);
  std::vector<Notification> delivered() const;
  // "remove:id1,id2" and "removeAll", in call order.
  std::vector<std::string> removalCalls() const;
  std::vector<uint64_t> requestedOptions() const;
  bool hasDelegate() const;
  void inject(Notification notification);
  // The user clicks the delivered notification: the delegate runs on the system thread and
  // this waits for it. Returns how often the delegate called its completion, or -1 when there
  // is no such notification or no delegate.
  int click(const std::string& identifier);
  // The notification arrives while the application is active: the options that the delegate
  // chose, or -1 without a delegate or an answer.
  int64_t willPresent(const std::string& identifier);
  // Waits until the system thread has run everything queued so far.
  void waitIdle();

 private:
  NotificationCenter();
  ~NotificationCenter() = delete;

  void dispatch(std::function<void()> work);
  void runSystemThread();
  std::optional<Notification> find(const std::string& identifier) const;

  mutable std::mutex mutex_;
  std::weak_ptr<NotificationCenterDelegate> delegate_;
  bool granted_ = true;
  std::optional<std::string> authorization_error_;
  std::optional<std::string> add_error_;
  std::vector<Notification> delivered_;
  std::vector<std::string> removals_;
  std::vector<uint64_t> requested_options_;

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_NOTIFICATION_CENTER_H_
