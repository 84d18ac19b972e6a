#ifndef BASE_THREADING_AUTO_TASK_RUNNER_H
#define BASE_THREADING_AUTO_TASK_RUNNER_H

#include <functional>
#include <memory>

#include "base/task_runner.h"

namespace base {

// Wraps the runner of a self-owning thread: posts go through unchanged, and postQuit() or the
// wrapper's end posts |stop| to the thread, which then quits when idle and is deleted.
class AutoTaskRunner final : public TaskRunner {
 public:
  AutoTaskRunner(std::shared_ptr<TaskRunner> runner, std::function<void()> stop);
  ~AutoTaskRunner() override;

  AutoTaskRunner(const AutoTaskRunner&) = delete;
  AutoTaskRunner& operator=(const AutoTaskRunner&) = delete;

  // TaskRunner.
  bool belongsToCurrentThread() const override;
  void postTask(std::function<void()> task) override;
  void postDelayedTask(std::function<void()> task, const std::chrono::milliseconds& delay) override;
  void postNonNestableTask(std::function<void()> task) override;
  void postNonNestableDelayedTask(std::function<void()> task,
                                  const std::chrono::milliseconds& delay) override;
  void postQuit() override;

 private:
  std::function<void()> stop_;
  std::shared_ptr<TaskRunner> runner_;
};

}  // namespace base

#endif  // BASE_THREADING_AUTO_TASK_RUNNER_H
