/*
 * Hands posts from any thread to one message loop while that loop exists. The four task methods
 * differ only in the delay and the nestable flag they give to post(), which tests the loop pointer
 * under a shared lock; postQuit makes the same test itself, as it needs the loop to build the
 * closure.
 */
#include "base/message_loop/message_loop_task_runner.h"

#include <mutex>
#include <utility>

#include "base/message_loop/message_loop.h"

namespace base {

// Must run on the loop's thread: the id taken here answers belongsToCurrentThread, even after the
// loop is gone.
MessageLoopTaskRunner::MessageLoopTaskRunner(MessageLoop* loop)
    : loop_(loop), thread_(pthread_self()) {}

// static
std::shared_ptr<TaskRunner> MessageLoopTaskRunner::current() {
  MessageLoop* loop = MessageLoop::current();
  if (!loop)
    return nullptr;
  return loop->taskRunner();
}

bool MessageLoopTaskRunner::belongsToCurrentThread() const {
  return pthread_equal(pthread_self(), thread_) != 0;
}

void MessageLoopTaskRunner::postTask(std::function<void()> task) {
  post(std::move(task), std::chrono::milliseconds(0), true);
}

void MessageLoopTaskRunner::postDelayedTask(std::function<void()> task,
                                            const std::chrono::milliseconds& delay) {
  post(std::move(task), delay, true);
}

void MessageLoopTaskRunner::postNonNestableTask(std::function<void()> task) {
  post(std::move(task), std::chrono::milliseconds(0), false);
}

void MessageLoopTaskRunner::postNonNestableDelayedTask(std::function<void()> task,
                                                       const std::chrono::milliseconds& delay) {
  post(std::move(task), delay, false);
}

void MessageLoopTaskRunner::postQuit() {
  std::shared_lock lock(loop_lock_);
  // The quit waits its turn in the queue, so immediate nestable tasks posted earlier still run.
  if (loop_)
    loop_->addToIncomingQueue(loop_->quitClosure(), std::chrono::milliseconds(0), true);
}

void MessageLoopTaskRunner::willDestroyCurrentMessageLoop() {
  // Waits for posts in progress; afterwards no thread can be using the loop through this runner.
  std::unique_lock lock(loop_lock_);
  loop_ = nullptr;
}

void MessageLoopTaskRunner::post(std::function<void()>&& task,
                                 const std::chrono::milliseconds& delay,
                                 bool nestable) {
  {
    std::shared_lock lock(loop_lock_);
    if (loop_) {
      loop_->addToIncomingQueue(std::move(task), delay, nestable);
      return;
    }
  }
  // The loop is gone: the closure (and whatever it owns) ends here, in the posting thread, and
  // outside the lock, since its destructor may post again.
  std::function<void()> dropped = std::move(task);
}

}  // namespace base
