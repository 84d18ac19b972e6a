#include "base/waitable_timer.h"

#include <utility>

#include "base/task_runner.h"

namespace base {

class WaitableTimer::Impl {
 public:
  Impl(Type type, std::function<void()> callback, std::shared_ptr<TaskRunner> task_runner);
  ~Impl();

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void setSelf(const local_shared_ptr<Impl>& self) { self_ = self; }

  void start(const std::chrono::milliseconds& interval);
  void onSignal();
  // Drops the callback; no later signal runs it.
  void dettach();

 private:
  local_weak_ptr<Impl> self_;
  Type type_;
  std::function<void()> callback_;
  std::shared_ptr<TaskRunner> task_runner_;
  std::chrono::milliseconds interval_{0};
  bool detached_ = false;
};

WaitableTimer::Impl::Impl(Type type,
                          std::function<void()> callback,
                          std::shared_ptr<TaskRunner> task_runner)
    : type_(type), callback_(std::move(callback)), task_runner_(std::move(task_runner)) {}

WaitableTimer::Impl::~Impl() {
  dettach();
  task_runner_.reset();
}

void WaitableTimer::Impl::start(const std::chrono::milliseconds& interval) {
  interval_ = interval;
  // Throws bad_local_weak_ptr if no strong reference is left, which the timer never allows.
  local_shared_ptr<Impl> self(self_);
  task_runner_->postDelayedTask([self = std::move(self)] { self->onSignal(); }, interval);
}

void WaitableTimer::Impl::onSignal() {
  if (detached_ || !callback_)
    return;

  // While it runs, the callback lives on this stack, so that stopping or restarting the timer
  // from inside it does not destroy the callable in the middle of its call.
  std::function<void()> callback = std::move(callback_);
  callback_ = nullptr;
  callback();

  // Stopped or restarted from inside: |callback| ends with this call, after it has returned.
  if (detached_)
    return;

  callback_ = std::move(callback);
  if (type_ == Type::REPEATED)
    start(interval_);
}

void WaitableTimer::Impl::dettach() {
  detached_ = true;
  callback_ = nullptr;
}

WaitableTimer::WaitableTimer(Type type, std::shared_ptr<TaskRunner> task_runner)
    : type_(type), task_runner_(std::move(task_runner)) {}

WaitableTimer::~WaitableTimer() {
  stop();
  task_runner_.reset();
}

void WaitableTimer::start(const std::chrono::milliseconds& interval,
                          std::function<void()> callback) {
  stop();

  local_shared_ptr<Impl> impl = make_local_shared<Impl>(type_, std::move(callback), task_runner_);
  impl->setSelf(impl);
  impl_ = std::move(impl);
  impl_->start(interval);
}

void WaitableTimer::stop() {
  if (!impl_)
    return;
  impl_->dettach();
  impl_.reset();
}

bool WaitableTimer::isActive() const {
  return static_cast<bool>(impl_);
}

}  // namespace base
