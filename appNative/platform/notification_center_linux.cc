/*
 * Simulates a notification centre with an in-memory list and one worker thread. Public calls
 * change or copy the state under mutex_, then queue their completion, which the worker runs in
 * first-in, first-out order. The queue has its own mutex, and callbacks run with neither mutex
 * held, so they may call back into the centre. click(), willPresent() and waitIdle() block on the
 * worker, so calling them from a callback on that thread would deadlock.
 */
#include "appNative/platform/notification_center.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace uibridge::platform {

NotificationCenter& NotificationCenter::current() {
  // Leaked with its thread, which runs until the process ends.
  static NotificationCenter* center = new NotificationCenter();
  return *center;
}

NotificationCenter::NotificationCenter() {
  // Detaching is possible because the centre is never destroyed, so the captured pointer stays
  // valid.
  std::thread([this] { runSystemThread(); }).detach();
}

void NotificationCenter::setDelegate(std::weak_ptr<NotificationCenterDelegate> delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = std::move(delegate);
}

void NotificationCenter::requestAuthorization(uint64_t options,
                                              AuthorizationCompletion completion) {
  bool granted;
  std::optional<std::string> error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_options_.push_back(options);
    // The scripted answer is copied at call time; a later scriptAuthorization() doesn't alter a
    // completion already queued.
    granted = granted_;
    error = authorization_error_;
  }
  dispatch([granted, error, completion = std::move(completion)] {
    // A scripted error wins over granted: the completion then gets false. The error object lives
    // on this stack frame, so its pointer is valid only during the call.
    if (error) {
      NotificationError failure{*error};
      completion(false, &failure);
      return;
    }
    completion(granted, nullptr);
  });
}

void NotificationCenter::addNotificationRequest(NotificationRequest request,
                                                AddCompletion completion) {
  std::optional<std::string> error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With a scripted error the delivered list stays untouched, so an older notification with the
    // same identifier survives.
    error = add_error_;
    if (!error) {
      // Erase before the move below, since the comparison still reads request.identifier. The
      // replacement goes to the end of the list instead of taking the old place.
      std::erase_if(delivered_, [&](const Notification& old) {
        return old.request.identifier == request.identifier;
      });
      delivered_.push_back(Notification{std::move(request)});
    }
  }
  if (!completion)
    return;
  dispatch([error, completion = std::move(completion)] {
    if (!error) {
      completion(nullptr);
      return;
    }
    NotificationError failure{*error};
    completion(&failure);
  });
}

void NotificationCenter::getDeliveredNotifications(DeliveredCompletion completion) {
  // A snapshot from the time of the call; changes made before the completion runs don't show in
  // it.
  std::vector<Notification> list = delivered();
  dispatch([list = std::move(list), completion = std::move(completion)]() mutable {
    completion(std::move(list));
  });
}

void NotificationCenter::removeDeliveredNotifications(const std::vector<std::string>& ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The identifiers are logged as given, even those not delivered: {"a", "b"} gives "remove:a,b"
  // and an empty list gives "remove:".
  std::string call = "remove:";
  for (size_t i = 0; i < ids.size(); ++i)
    call += (i ? "," : "") + ids[i];
  removals_.push_back(call);
  std::erase_if(delivered_, [&](const Notification& n) {
    return std::find(ids.begin(), ids.end(), n.request.identifier) != ids.end();
  });
}

void NotificationCenter::removeAllDeliveredNotifications() {
  std::lock_guard<std::mutex> lock(mutex_);
  removals_.push_back("removeAll");
  delivered_.clear();
}

void NotificationCenter::scriptAuthorization(bool granted, std::optional<std::string> error) {
  std::lock_guard<std::mutex> lock(mutex_);
  granted_ = granted;
  authorization_error_ = std::move(error);
}

void NotificationCenter::scriptAddError(std::optional<std::string> error) {
  std::lock_guard<std::mutex> lock(mutex_);
  add_error_ = std::move(error);
}

std::vector<Notification> NotificationCenter::delivered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivered_;
}

std::vector<std::string> NotificationCenter::removalCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return removals_;
}

std::vector<uint64_t> NotificationCenter::requestedOptions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requested_options_;
}

bool NotificationCenter::hasDelegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !delegate_.expired();
}

void NotificationCenter::inject(Notification notification) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces by identifier as an added request does, but ignores the scripted add error.
  std::erase_if(delivered_, [&](const Notification& old) {
    return old.request.identifier == notification.request.identifier;
  });
  delivered_.push_back(std::move(notification));
}

// Takes mutex_ itself, so callers must not hold it. It returns a copy, which stays usable if the
// notification is removed meanwhile.
std::optional<Notification> NotificationCenter::find(const std::string& identifier) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& n : delivered_) {
    if (n.request.identifier == identifier)
      return n;
  }
  return std::nullopt;
}

int NotificationCenter::click(const std::string& identifier) {
  std::optional<Notification> notification = find(identifier);
  if (!notification)
    return -1;
  // Shared, not on the stack, because the delegate may keep its completion and call it after
  // click() has returned.
  auto calls = std::make_shared<std::atomic<int>>(0);
  std::promise<bool> done;
  dispatch([this, &done, calls, n = *notification] {
    std::shared_ptr<NotificationCenterDelegate> delegate;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Holds the delegate alive for the call while letting mutex_ go first; the delegate can then
      // use the centre without deadlock.
      delegate = delegate_.lock();
    }
    if (!delegate) {
      done.set_value(false);
      return;
    }
    delegate->didReceiveNotificationResponse(n, [calls] { ++*calls; });
    // Drop the reference before waking the caller. If the owner let go meanwhile, the delegate is
    // destroyed here, before click() returns.
    delegate.reset();
    done.set_value(true);
  });
  if (!done.get_future().get())
    return -1;
  // A completion that the delegate kept for later would run from the queue.
  waitIdle();
  return calls->load();
}

int64_t NotificationCenter::willPresent(const std::string& identifier) {
  std::optional<Notification> notification = find(identifier);
  if (!notification)
    return -1;
  // Starts at -1, which remains if there is no delegate or it hasn't answered by the time the
  // queue has drained. An answer of 6 returns 6; with several answers the last one counts.
  auto options = std::make_shared<std::atomic<int64_t>>(-1);
  std::promise<void> done;
  dispatch([this, &done, options, n = *notification] {
    std::shared_ptr<NotificationCenterDelegate> delegate;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      delegate = delegate_.lock();
    }
    if (delegate) {
      delegate->willPresentNotification(
          n, [options](uint64_t chosen) { *options = static_cast<int64_t>(chosen); });
    }
    delegate.reset();
    done.set_value();
  });
  done.get_future().get();
  waitIdle();
  return options->load();
}

void NotificationCenter::waitIdle() {
  std::promise<void> idle;
  // The marker runs after all work queued before it. Work that those items queue in turn may land
  // behind the marker and isn't waited for.
  dispatch([&idle] { idle.set_value(); });
  idle.get_future().get();
}

void NotificationCenter::dispatch(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_.push_back(std::move(work));
  }
  queue_changed_.notify_all();
}

void NotificationCenter::runSystemThread() {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  for (;;) {
    // The predicate covers work queued before the wait began as well as spurious wakeups.
    queue_changed_.wait(lock, [this] { return !queue_.empty(); });
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while running, so the work can itself call dispatch().
    lock.unlock();
    work();
    // Destroys the captures while unlocked; a destructor among them that calls dispatch() would
    // otherwise block on queue_mutex_.
    work = nullptr;
    lock.lock();
  }
}

}  // namespace uibridge::platform
