#ifndef BASE_THREADING_THREAD_H
#define BASE_THREADING_THREAD_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/message_loop/message_loop.h"

namespace base {

class TaskRunner;

// A thread that runs its own message loop until told to stop. Start, stop and join belong to the
// owning thread.
class Thread {
 public:
  // Hooks that run on the new thread, with its loop in place.
  class Delegate {
   public:
    virtual ~Delegate() = default;

    virtual void onBeforeThreadRunning() {}
    // Runs the loop; it must return once the loop has been told to quit.
    virtual void onThreadRunning(MessageLoop* message_loop) { message_loop->run(); }
    virtual void onAfterThreadRunning() {}
  };

  Thread();
  // |owner|: the runner of the thread that deletes a self-owning thread (createWithType).
  explicit Thread(std::shared_ptr<TaskRunner> owner);
  ~Thread();

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // A self-owning thread with a loop of |type|, handed out as its runner: once the last reference
  // to the runner is dropped, the thread's loop quits when idle and the thread is deleted on
  // |owner|'s thread.
  static std::shared_ptr<TaskRunner> createWithType(std::shared_ptr<TaskRunner> owner,
                                                    MessageLoop::Type type);
  static std::shared_ptr<TaskRunner> create(std::shared_ptr<TaskRunner> owner);

  // Starts the thread and returns once its loop exists and |delegate|'s onBeforeThreadRunning()
  // has returned. Only on a stopped thread.
  void start(MessageLoop::Type type, Delegate* delegate);
  // Posts a quit to the thread's loop; does not wait.
  void stopSoon();
  // Waits for the thread to end.
  void join();
  // stopSoon() and join(); nothing on a thread that is not running.
  void stop();

  // The thread's loop and its runner while the loop exists, else null. The loop itself may be
  // used only on its own thread; the runner from any thread.
  MessageLoop* messageLoop() const;
  std::shared_ptr<TaskRunner> taskRunner() const;

  bool isRunning() const;

 private:
  enum State : int32_t {
    kStarting = 0,
    kRunning = 1,
    kStopping = 2,
    kStopped = 3,
  };

  std::shared_ptr<TaskRunner> startWithType(MessageLoop::Type type);
  void threadMain(MessageLoop::Type type);
  void quitThread(std::function<void()> quit);
  // Marks the thread stopping; false when it already is (or has stopped).
  bool beginStopping();

  Delegate* delegate_ = nullptr;
  std::atomic<int32_t> state_ = kStopped;
  std::thread thread_;
  std::atomic<bool> loop_ready_ = false;
  std::shared_ptr<TaskRunner> owner_;

  // Published by the worker while its loop exists. The owner reaches the loop only through its
  // runner, which drops posts once the loop is gone, so stopping never races the loop's end.
  mutable std::mutex loop_lock_;
  MessageLoop* message_loop_ = nullptr;
  std::shared_ptr<TaskRunner> task_runner_;
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_H
