#include "base/message_loop/message_loop.h"

#include <utility>

#include "base/logging.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/message_loop/message_pump_default.h"

namespace base {

thread_local MessageLoop* message_loop_for_current_thread = nullptr;

namespace {

// Destroying tasks can post new ones (a delete-soon whose object posts in its destructor), so the
// destructor repeats; the bound keeps a task that always reposts from holding it forever.
constexpr int kMaxDeletePasses = 100;

std::shared_ptr<MessagePump> createPump(MessageLoop::Type type) {
  switch (type) {
    case MessageLoop::TYPE_ASIO:
      return std::make_shared<MessagePumpForAsio>();
    case MessageLoop::TYPE_NONE:
      return nullptr;
    default:
      return std::make_shared<MessagePumpDefault>();
  }
}

}  // namespace

MessageLoop::MessageLoop(Type type) : type_(type) {
  message_loop_for_current_thread = this;
  proxy_ = std::make_shared<MessageLoopTaskRunner>(this);
  pump_ = createPump(type);
}

MessageLoop::~MessageLoop() {
  for (int pass = 0; pass < kMaxDeletePasses; ++pass) {
    reloadWorkQueue();
    deletePendingTasks();
    // Takes in what the destroyed tasks posted, while the runner still accepts posts.
    reloadWorkQueue();
    if (!deletePendingTasks())
      break;
  }

  // From here on every post through the runner is dropped.
  proxy_->willDestroyCurrentMessageLoop();
  proxy_.reset();

  message_loop_for_current_thread = nullptr;
}

// static
MessageLoop* MessageLoop::current() {
  return message_loop_for_current_thread;
}

void MessageLoop::run() {
  CHECK(pump_) << "A loop without a pump cannot be run";
  pump_->run(this);
}

void MessageLoop::quit() {
  if (pump_)
    pump_->quit();
}

void MessageLoop::quitWhenIdle() {
  quit_when_idle_ = true;
}

std::function<void()> MessageLoop::quitClosure() {
  return [this] { quit(); };
}

std::function<void()> MessageLoop::quitWhenIdleClosure() {
  return [this] { quitWhenIdle(); };
}

void MessageLoop::postTask(std::function<void()> task) {
  addToIncomingQueue(std::move(task), std::chrono::milliseconds(0), true);
}

void MessageLoop::postDelayedTask(std::function<void()> task,
                                  const std::chrono::milliseconds& delay) {
  addToIncomingQueue(std::move(task), delay, true);
}

void MessageLoop::postNonNestableTask(std::function<void()> task) {
  addToIncomingQueue(std::move(task), std::chrono::milliseconds(0), false);
}

void MessageLoop::postNonNestableDelayedTask(std::function<void()> task,
                                             const std::chrono::milliseconds& delay) {
  addToIncomingQueue(std::move(task), delay, false);
}

void MessageLoop::addToIncomingQueue(std::function<void()>&& task,
                                     const std::chrono::milliseconds& delay,
                                     bool nestable) {
  bool was_empty;
  {
    std::lock_guard lock(incoming_queue_lock_);
    was_empty = incoming_queue_.empty();
    incoming_queue_.emplace_back(std::move(task), calculateDelayedRuntime(delay), nestable);
  }

  // A burst of posts wakes the pump once: the loop takes the whole incoming queue at a time.
  if (!was_empty)
    return;

  // The copy keeps the pump alive for the call.
  std::shared_ptr<MessagePump> pump = pump_;
  if (pump)
    pump->scheduleWork();
}

std::shared_ptr<MessageLoopTaskRunner> MessageLoop::taskRunner() const {
  return proxy_;
}

MessagePumpForAsio* MessageLoop::pumpAsio() const {
  if (type_ != TYPE_ASIO)
    return nullptr;
  return static_cast<MessagePumpForAsio*>(pump_.get());
}

// static
MessageLoop::TimePoint MessageLoop::calculateDelayedRuntime(
    const std::chrono::milliseconds& delay) {
  if (delay > std::chrono::milliseconds(0))
    return std::chrono::steady_clock::now() + delay;
  return TimePoint();
}

bool MessageLoop::doWork() {
  if (!nestable_tasks_allowed_)
    return false;

  for (;;) {
    if (work_queue_.empty())
      reloadWorkQueue();
    if (work_queue_.empty())
      return false;

    PendingTask pending_task = std::move(work_queue_.front());
    work_queue_.pop_front();

    if (pending_task.isDelayed()) {
      bool was_empty = delayed_work_queue_.empty();
      TimePoint run_time = pending_task.delayed_run_time;
      addToDelayedWorkQueue(std::move(pending_task));
      if (was_empty && pump_)
        pump_->scheduleDelayedWork(run_time);
      continue;
    }

    if (deferOrRunPendingTask(std::move(pending_task)))
      return true;
  }
}

bool MessageLoop::doDelayedWork(TimePoint* next_delayed_work_time) {
  if (!nestable_tasks_allowed_ || delayed_work_queue_.empty()) {
    *next_delayed_work_time = TimePoint();
    recent_time_ = TimePoint();
    return false;
  }

  // The clock is read only when the cached reading is older than the next run time, so a backlog
  // of due tasks drains with one reading.
  TimePoint next_run_time = delayed_work_queue_.top().delayed_run_time;
  if (next_run_time > recent_time_) {
    recent_time_ = std::chrono::steady_clock::now();
    if (next_run_time > recent_time_) {
      *next_delayed_work_time = next_run_time;
      return false;
    }
  }

  // The closure takes no part in the ordering, so moving it out keeps the heap intact.
  PendingTask pending_task = std::move(const_cast<PendingTask&>(delayed_work_queue_.top()));
  delayed_work_queue_.pop();

  if (!delayed_work_queue_.empty())
    *next_delayed_work_time = delayed_work_queue_.top().delayed_run_time;

  return deferOrRunPendingTask(std::move(pending_task));
}

bool MessageLoop::doIdleWork() {
  if (!deferred_non_nestable_work_queue_.empty()) {
    PendingTask pending_task = std::move(deferred_non_nestable_work_queue_.front());
    deferred_non_nestable_work_queue_.pop_front();
    runTask(std::move(pending_task));
    return true;
  }

  if (quit_when_idle_) {
    // It ends this run only; a later run goes on until its own quit.
    quit_when_idle_ = false;
    if (pump_)
      pump_->quit();
  }
  return false;
}

void MessageLoop::reloadWorkQueue() {
  if (!work_queue_.empty())
    return;

  std::lock_guard lock(incoming_queue_lock_);
  if (!incoming_queue_.empty())
    incoming_queue_.swap(work_queue_);
}

void MessageLoop::addToDelayedWorkQueue(PendingTask&& pending_task) {
  pending_task.sequence_num = next_sequence_num_++;
  delayed_work_queue_.push(std::move(pending_task));
}

void MessageLoop::runTask(PendingTask&& pending_task) {
  nestable_tasks_allowed_ = false;
  // The task is destroyed after its run, before the next one starts.
  PendingTask task = std::move(pending_task);
  task.task();
  nestable_tasks_allowed_ = true;
}

bool MessageLoop::deferOrRunPendingTask(PendingTask&& pending_task) {
  if (pending_task.nestable) {
    runTask(std::move(pending_task));
    return true;
  }

  deferred_non_nestable_work_queue_.push_back(std::move(pending_task));
  return false;
}

bool MessageLoop::deletePendingTasks() {
  bool did_work = !work_queue_.empty();

  while (!work_queue_.empty()) {
    PendingTask pending_task = std::move(work_queue_.front());
    work_queue_.pop_front();
    // Delayed tasks go to their queue, to be destroyed in the order in which they would have run.
    if (pending_task.isDelayed())
      addToDelayedWorkQueue(std::move(pending_task));
  }

  did_work |= !deferred_non_nestable_work_queue_.empty();
  while (!deferred_non_nestable_work_queue_.empty()) {
    PendingTask pending_task = std::move(deferred_non_nestable_work_queue_.front());
    deferred_non_nestable_work_queue_.pop_front();
  }

  did_work |= !delayed_work_queue_.empty();
  while (!delayed_work_queue_.empty()) {
    PendingTask pending_task = std::move(const_cast<PendingTask&>(delayed_work_queue_.top()));
    delayed_work_queue_.pop();
  }

  return did_work;
}

}  // namespace base
