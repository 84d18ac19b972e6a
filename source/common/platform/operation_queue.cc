#include "common/platform/operation_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace common::platform {

struct OperationQueue::State {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::function<void()>> operations;  // Guarded by |lock|.
  bool running = false;                          // An operation is being run.
  bool stopping = false;
  std::thread thread;
  std::thread::id thread_id;

  static void run(std::shared_ptr<State> state) {
    std::unique_lock lock(state->lock);
    for (;;) {
      state->changed.wait(lock, [&] { return state->stopping || !state->operations.empty(); });
      if (state->operations.empty())
        return;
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
  }
};

OperationQueue::OperationQueue() : state_(std::make_shared<State>()) {}

OperationQueue::~OperationQueue() {
  std::thread thread;
  {
    std::lock_guard lock(state_->lock);
    state_->stopping = true;
    state_->changed.notify_all();
    thread = std::move(state_->thread);
  }
  if (!thread.joinable())
    return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
    return;
  }
  thread.join();
}

void OperationQueue::addOperation(std::function<void()> operation) {
  std::lock_guard lock(state_->lock);
  state_->operations.push_back(std::move(operation));
  if (!state_->thread.joinable()) {
    state_->thread = std::thread(&State::run, state_);
    state_->thread_id = state_->thread.get_id();
  }
  state_->changed.notify_all();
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
  return state_->thread.joinable();
}

}  // namespace common::platform
