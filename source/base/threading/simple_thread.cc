/*
 * Runs one function per start() on a std::thread, tracked by an atomic state and two flags under a
 * mutex. start() blocks until the worker has set |begun_|, stopSoon() only changes the state that
 * the function polls, and join() brings back kStopped, without which start() does nothing.
 */
#include "base/threading/simple_thread.h"

namespace base {

SimpleThread::SimpleThread() = default;

SimpleThread::~SimpleThread() {
  // Destroying a joinable std::thread would end the process.
  if (thread_.joinable())
    stop();
}

void SimpleThread::start(const std::function<void()>& function) {
  if (state_.load() != kStopped)
    return;

  state_.exchange(kStarting);
  function_ = function;
  {
    std::lock_guard lock(mutex_);
    begun_ = false;
  }

  try {
    thread_ = std::thread(&SimpleThread::threadMain, this);
  } catch (...) {
    state_.exchange(kStopped);
    throw;
  }

  {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return begun_; });
  }

  // If stopSoon() was called meanwhile, the state is kStopping and the exchange fails, which keeps
  // the request.
  int32_t expected = kStarting;
  state_.compare_exchange_strong(expected, kStarted);
}

void SimpleThread::threadMain() {
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    begun_ = true;
  }
  condition_.notify_one();

  function_();

  std::lock_guard lock(mutex_);
  running_ = false;
}

void SimpleThread::stopSoon() {
  state_.exchange(kStopping);
}

void SimpleThread::join() {
  if (state_.load() == kStopped)
    return;
  // stop() on a thread that was not started arrives here with kStopping and nothing to join.
  if (thread_.joinable())
    thread_.join();
  state_.exchange(kStopped);
}

void SimpleThread::stop() {
  stopSoon();
  join();
}

bool SimpleThread::isStopping() const {
  return state_.load() == kStopping;
}

bool SimpleThread::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace base
