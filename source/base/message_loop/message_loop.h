#ifndef BASE_MESSAGE_LOOP_MESSAGE_LOOP_H
#define BASE_MESSAGE_LOOP_MESSAGE_LOOP_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>

#include "base/message_loop/message_pump.h"
#include "base/message_loop/pending_task.h"

namespace base {

class MessageLoopTaskRunner;
class MessagePumpForAsio;

// The task queues of one thread and the pump that waits for them. Made, run and destroyed on that
// thread; other threads reach it only through its task runner.
//
// Order of work: immediate nestable tasks in posting order, one per pump iteration; delayed tasks
// by run time, then posting order; non-nestable tasks only from idle work, once no immediate task
// and no due delayed task is left.
class MessageLoop final : public MessagePump::Delegate {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  enum Type : uint8_t {
    TYPE_DEFAULT = 0,  // MessagePumpDefault.
    TYPE_ASIO = 1,     // MessagePumpForAsio.
    TYPE_NONE = 2,     // No pump: the loop only queues and must not be run.
  };

  // Becomes the calling thread's loop (one per thread). Any other type value gets a default pump.
  explicit MessageLoop(Type type = TYPE_DEFAULT);
  ~MessageLoop() override;

  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // The calling thread's loop or null.
  static MessageLoop* current();

  Type type() const { return type_; }

  // Runs the pump until a quit; the loop may be run again afterwards.
  void run();
  // The loop's thread only (from a task or a completion handler).
  void quit();
  // Quits at the next idle step: once nothing immediate, due or deferred is left to run.
  void quitWhenIdle();

  // Closures for posting to this loop itself; they hold the loop by plain pointer.
  std::function<void()> quitClosure();
  std::function<void()> quitWhenIdleClosure();

  // Any thread, while the loop exists.
  void postTask(std::function<void()> task);
  void postDelayedTask(std::function<void()> task, const std::chrono::milliseconds& delay);
  void postNonNestableTask(std::function<void()> task);
  void postNonNestableDelayedTask(std::function<void()> task,
                                  const std::chrono::milliseconds& delay);
  void addToIncomingQueue(std::function<void()>&& task,
                          const std::chrono::milliseconds& delay,
                          bool nestable);

  std::shared_ptr<MessageLoopTaskRunner> taskRunner() const;

  // The pump of a TYPE_ASIO loop; null for a loop of another type.
  MessagePumpForAsio* pumpAsio() const;

  // Now plus |delay| when the delay is positive, else the epoch (an immediate task).
  static TimePoint calculateDelayedRuntime(const std::chrono::milliseconds& delay);

 private:
  // MessagePump::Delegate.
  bool doWork() override;
  bool doDelayedWork(TimePoint* next_delayed_work_time) override;
  bool doIdleWork() override;

  void reloadWorkQueue();
  void addToDelayedWorkQueue(PendingTask&& pending_task);
  void runTask(PendingTask&& pending_task);
  bool deferOrRunPendingTask(PendingTask&& pending_task);
  bool deletePendingTasks();

  const Type type_;

  // Everything from here to |pump_| belongs to the loop's thread.
  TimePoint recent_time_;
  std::priority_queue<PendingTask> delayed_work_queue_;
  std::deque<PendingTask> work_queue_;
  std::deque<PendingTask> deferred_non_nestable_work_queue_;
  bool nestable_tasks_allowed_ = true;

  std::shared_ptr<MessagePump> pump_;

  // Filled by any thread; taken whole by the loop's thread when its work queue runs dry.
  std::deque<PendingTask> incoming_queue_;
  std::mutex incoming_queue_lock_;
  int32_t next_sequence_num_ = 0;

  bool quit_when_idle_ = false;

  std::shared_ptr<MessageLoopTaskRunner> proxy_;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_LOOP_H
