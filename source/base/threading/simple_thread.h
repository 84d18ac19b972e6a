#ifndef BASE_THREADING_SIMPLE_THREAD_H
#define BASE_THREADING_SIMPLE_THREAD_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace base {

// Runs one function on a new thread. The function is expected to poll isStopping() and return
// once it is true. Start, stop and join belong to the owning thread.
class SimpleThread {
 public:
  SimpleThread();
  // Stops and joins a thread that is still running.
  virtual ~SimpleThread();

  SimpleThread(const SimpleThread&) = delete;
  SimpleThread& operator=(const SimpleThread&) = delete;

  // Starts a stopped thread and returns once |function| has begun; otherwise does nothing.
  void start(const std::function<void()>& function);
  // Asks the function to return; does not wait.
  void stopSoon();
  void join();
  void stop();

  bool isStopping() const;
  // Whether the function is running now.
  bool isRunning() const;

 private:
  enum State : int32_t {
    kStarting = 0,
    kStarted = 1,
    kStopping = 2,
    kStopped = 3,
  };

  void threadMain();

  std::thread thread_;
  std::function<void()> function_;
  std::atomic<int32_t> state_ = kStopped;

  // Guarded by |mutex_|.
  bool running_ = false;
  // Set once the function has begun, so that start() does not miss a function that has already
  // returned.
  bool begun_ = false;
  mutable std::mutex mutex_;
  std::condition_variable condition_;
};

}  // namespace base

#endif  // BASE_THREADING_SIMPLE_THREAD_H
