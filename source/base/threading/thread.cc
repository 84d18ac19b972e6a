/*
 * Runs a message loop on a worker thread and ends it through the loop's task runner. start()
 * blocks until threadMain() has published the loop, and stop() posts a quit and joins. The atomic
 * state lets one caller per run issue the quit. A self-owning thread takes another path: its
 * AutoTaskRunner posts quitThread() to the worker, which then has the owner's runner delete the
 * object.
 */
#include "base/threading/thread.h"

#include <utility>

#include "base/logging.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "base/threading/auto_task_runner.h"

namespace base {

Thread::Thread() = default;

Thread::Thread(std::shared_ptr<TaskRunner> owner) : owner_(std::move(owner)) {}

Thread::~Thread() {
  stop();
}

// static
std::shared_ptr<TaskRunner> Thread::createWithType(std::shared_ptr<TaskRunner> owner,
                                                   MessageLoop::Type type) {
  // Deletes itself through |owner| once its runner is released.
  Thread* thread = new Thread(std::move(owner));
  return thread->startWithType(type);
}

// static
std::shared_ptr<TaskRunner> Thread::create(std::shared_ptr<TaskRunner> owner) {
  return createWithType(std::move(owner), MessageLoop::TYPE_DEFAULT);
}

void Thread::start(MessageLoop::Type type, Delegate* delegate) {
  CHECK_EQ(state_.load(), kStopped) << "The thread was started and not joined";

  delegate_ = delegate;
  state_.exchange(kStarting);
  // Cleared before the worker exists; on a restart the flag is still true from the last run, and
  // the wait below would return at once.
  loop_ready_.store(false);

  try {
    thread_ = std::thread(&Thread::threadMain, this, type);
  } catch (...) {
    delegate_ = nullptr;
    state_.exchange(kStopped);
    throw;
  }

  loop_ready_.wait(false);

  // The worker may already have been told to stop through its loop.
  int32_t expected = kStarting;
  state_.compare_exchange_strong(expected, kRunning);
}

std::shared_ptr<TaskRunner> Thread::startWithType(MessageLoop::Type type) {
  start(type, nullptr);

  // The loop is sure to exist here: without a delegate it runs until told to quit, and nobody else
  // has its runner yet.
  std::function<void()> quit_when_idle = messageLoop()->quitWhenIdleClosure();
  return std::make_shared<AutoTaskRunner>(taskRunner(),
                                          [this, quit_when_idle] { quitThread(quit_when_idle); });
}

void Thread::threadMain(MessageLoop::Type type) {
  MessageLoop message_loop(type);
  {
    std::lock_guard lock(loop_lock_);
    message_loop_ = &message_loop;
    task_runner_ = message_loop.taskRunner();
  }

  if (delegate_)
    delegate_->onBeforeThreadRunning();

  // Set after the hook, so that start() returns with the loop published and
  // onBeforeThreadRunning() finished.
  loop_ready_.store(true);
  loop_ready_.notify_all();

  if (delegate_) {
    delegate_->onThreadRunning(&message_loop);
  } else {
    message_loop.run();
  }

  if (delegate_)
    delegate_->onAfterThreadRunning();

  {
    std::lock_guard lock(loop_lock_);
    message_loop_ = nullptr;
    task_runner_.reset();
  }
  // |message_loop| ends here and destroys its pending tasks unrun.
}

bool Thread::beginStopping() {
  int32_t state = state_.load();
  // A failed exchange reloads |state|, so the check is repeated on the new value and two callers
  // can't both get true.
  do {
    if (state == kStopping || state == kStopped)
      return false;
  } while (!state_.compare_exchange_weak(state, kStopping));

  return true;
}

void Thread::stopSoon() {
  std::shared_ptr<TaskRunner> runner = taskRunner();
  if (!runner || !beginStopping())
    return;
  // Through the runner: a loop that has already ended drops the quit instead of being touched.
  runner->postQuit();
}

// May be posted twice, by postQuit() and by the AutoTaskRunner's destructor; the second run stops
// at beginStopping(), so the deletion is posted once.
void Thread::quitThread(std::function<void()> quit) {
  if (!messageLoop() || !beginStopping())
    return;

  // Runs on the worker, whose loop then quits once idle.
  quit();

  // The destructor joins the worker, which can't join itself, so the deletion has to run on
  // another thread.
  if (owner_)
    owner_->postTask([this] { delete this; });
}

void Thread::join() {
  if (state_.load() == kStopped)
    return;
  if (thread_.joinable())
    thread_.join();
  state_.exchange(kStopped);
}

void Thread::stop() {
  if (state_.load() == kStopped)
    return;
  // After quitThread() this posts nothing, and join() waits for the loop to go idle.
  stopSoon();
  join();
  delegate_ = nullptr;
}

MessageLoop* Thread::messageLoop() const {
  std::lock_guard lock(loop_lock_);
  return message_loop_;
}

std::shared_ptr<TaskRunner> Thread::taskRunner() const {
  std::lock_guard lock(loop_lock_);
  return task_runner_;
}

bool Thread::isRunning() const {
  return state_.load() != kStopped;
}

}  // namespace base
