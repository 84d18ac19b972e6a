#include "common/platform/operation_queue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/logging.h"

namespace common::platform {

namespace {

std::atomic<bool> g_fail_thread_starts_for_testing = false;

}  // namespace

struct OperationQueue::State {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::function<void()>> operations;  // Guarded by |lock|, as the rest.
  bool running = false;                          // An operation is being run.
  bool serving = false;                          // A thread serves the queue.
  bool ever_started = false;
  std::thread::id thread_id;

  // The thread's body: it ends as soon as nothing is queued. The thread is detached; |state|
  // keeps what it touches alive.
  static void run(std::shared_ptr<State> state) {
    std::unique_lock lock(state->lock);
    while (!state->operations.empty()) {
      std::function<void()> operation = std::move(state->operations.front());
      state->operations.pop_front();
      state->running = true;
      lock.unlock();
      operation();
      // The operation's captures go outside the lock: they may own the queue itself.
      operation = nullptr;
      lock.lock();
      state->running = false;
      state->changed.notify_all();
    }
    state->serving = false;
    state->thread_id = std::thread::id();
    state->changed.notify_all();
  }
};

OperationQueue::OperationQueue() : state_(std::make_shared<State>()) {}

OperationQueue::~OperationQueue() {
  std::unique_lock lock(state_->lock);
  if (state_->thread_id == std::this_thread::get_id())
    return;
  state_->changed.wait(lock, [this] { return !state_->serving; });
}

void OperationQueue::addOperation(std::function<void()> operation) {
  // Held here: dropping the operation below may destroy this queue.
  const std::shared_ptr<State> state = state_;
  std::unique_lock lock(state->lock);
  state->operations.push_back(std::move(operation));
  state->changed.notify_all();
  if (state->serving)
    return;
  try {
    if (g_fail_thread_starts_for_testing)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread thread(&State::run, state);
    state->thread_id = thread.get_id();
    thread.detach();
    state->serving = true;
    state->ever_started = true;
  } catch (const std::system_error& error) {
    // Nothing else is queued while no thread serves the queue: the new operation is the last.
    std::function<void()> dropped = std::move(state->operations.back());
    state->operations.pop_back();
    lock.unlock();
    LOG(LS_ERROR) << "Unable to start the thread of an operation queue: " << error.what();
  }
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock lock(state_->lock);
  if (state_->thread_id == std::this_thread::get_id())
    return;
  state_->changed.wait(lock, [&] { return state_->operations.empty() && !state_->running; });
}

bool OperationQueue::isCurrent() const {
  std::lock_guard lock(state_->lock);
  return state_->thread_id == std::this_thread::get_id();
}

bool OperationQueue::started() const {
  std::lock_guard lock(state_->lock);
  return state_->ever_started;
}

void OperationQueue::failThreadStartsForTesting(bool fail) {
  g_fail_thread_starts_for_testing = fail;
}

}  // namespace common::platform
