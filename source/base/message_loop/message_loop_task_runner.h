#ifndef BASE_MESSAGE_LOOP_MESSAGE_LOOP_TASK_RUNNER_H
#define BASE_MESSAGE_LOOP_MESSAGE_LOOP_TASK_RUNNER_H

#include <pthread.h>

#include <memory>
#include <shared_mutex>

#include "base/task_runner.h"

namespace base {

class MessageLoop;

// The runner of one message loop, made by the loop on its thread. Posts reach the loop while it
// exists; from the start of its destruction on they are dropped in the posting thread.
class MessageLoopTaskRunner final : public TaskRunner {
 public:
  explicit MessageLoopTaskRunner(MessageLoop* loop);
  ~MessageLoopTaskRunner() override = default;

  MessageLoopTaskRunner(const MessageLoopTaskRunner&) = delete;
  MessageLoopTaskRunner& operator=(const MessageLoopTaskRunner&) = delete;

  // The runner of the calling thread's loop, or empty when the thread has none.
  static std::shared_ptr<TaskRunner> current();

  // TaskRunner.
  bool belongsToCurrentThread() const override;
  void postTask(std::function<void()> task) override;
  void postDelayedTask(std::function<void()> task, const std::chrono::milliseconds& delay) override;
  void postNonNestableTask(std::function<void()> task) override;
  void postNonNestableDelayedTask(std::function<void()> task,
                                  const std::chrono::milliseconds& delay) override;
  void postQuit() override;

  // Called by the loop's destructor only.
  void willDestroyCurrentMessageLoop();

 private:
  void post(std::function<void()>&& task, const std::chrono::milliseconds& delay, bool nestable);

  MessageLoop* loop_;  // Guarded by |loop_lock_|; null once the loop is being destroyed.
  // Posts hold it shared for the whole hand-over, so the loop cannot detach in the middle of one.
  mutable std::shared_mutex loop_lock_;
  const pthread_t thread_;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_LOOP_TASK_RUNNER_H
