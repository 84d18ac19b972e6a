/*
 * Forwards posts to the wrapped runner and turns the end of use into a posted |stop_|. Both
 * postQuit() and the destructor post it, so the function has to tolerate running twice.
 */
#include "base/threading/auto_task_runner.h"

#include <utility>

namespace base {

AutoTaskRunner::AutoTaskRunner(std::shared_ptr<TaskRunner> runner, std::function<void()> stop)
    : stop_(std::move(stop)), runner_(std::move(runner)) {}

AutoTaskRunner::~AutoTaskRunner() {
  runner_->postTask(stop_);
}

bool AutoTaskRunner::belongsToCurrentThread() const {
  return runner_->belongsToCurrentThread();
}

void AutoTaskRunner::postTask(std::function<void()> task) {
  runner_->postTask(std::move(task));
}

void AutoTaskRunner::postDelayedTask(std::function<void()> task,
                                     const std::chrono::milliseconds& delay) {
  runner_->postDelayedTask(std::move(task), delay);
}

void AutoTaskRunner::postNonNestableTask(std::function<void()> task) {
  runner_->postNonNestableTask(std::move(task));
}

void AutoTaskRunner::postNonNestableDelayedTask(std::function<void()> task,
                                                const std::chrono::milliseconds& delay) {
  runner_->postNonNestableDelayedTask(std::move(task), delay);
}

void AutoTaskRunner::postQuit() {
  // Posts a copy of |stop_| instead of calling the wrapped runner's own postQuit(); the destructor
  // still has the function and posts it again.
  runner_->postTask(stop_);
}

}  // namespace base
