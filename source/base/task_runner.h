#ifndef BASE_TASK_RUNNER_H
#define BASE_TASK_RUNNER_H

#include <chrono>
#include <functional>
#include <memory>

namespace base {

// The handle through which any thread hands work to one thread's message loop. Always held by
// std::shared_ptr; it outlives its loop, and posting to it once the loop is gone is accepted and
// silently does nothing.
class TaskRunner : public std::enable_shared_from_this<TaskRunner> {
 public:
  virtual ~TaskRunner() = default;

  virtual bool belongsToCurrentThread() const = 0;
  virtual void postTask(std::function<void()> task) = 0;
  // A delay of 0 ms or less makes the task immediate.
  virtual void postDelayedTask(std::function<void()> task,
                               const std::chrono::milliseconds& delay) = 0;
  // Non-nestable tasks run only from the loop's idle work, after the nestable work at hand.
  virtual void postNonNestableTask(std::function<void()> task) = 0;
  virtual void postNonNestableDelayedTask(std::function<void()> task,
                                          const std::chrono::milliseconds& delay) = 0;
  // The loop's run returns once the tasks posted before the quit have run.
  virtual void postQuit() = 0;

  // Deletes |object| on the loop's thread from its idle work. The object is deleted exactly once:
  // when the task runs, or when the task is dropped (the loop is gone or destroys its pending
  // tasks), on whichever thread drops it.
  template <typename T>
  void deleteSoon(const T* object) {
    deleteSoonInternal(&TaskRunner::doDelete<T>, object);
  }
  template <typename T>
  void deleteSoon(std::unique_ptr<T> object) {
    deleteSoon(object.release());
  }

 protected:
  TaskRunner() = default;

 private:
  template <typename T>
  static void doDelete(const void* object) {
    delete static_cast<const T*>(object);
  }

  void deleteSoonInternal(void (*deleter)(const void*), const void* object);
};

}  // namespace base

#endif  // BASE_TASK_RUNNER_H
