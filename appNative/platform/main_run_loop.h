#ifndef APPNATIVE_PLATFORM_MAIN_RUN_LOOP_H_
#define APPNATIVE_PLATFORM_MAIN_RUN_LOOP_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace uibridge::platform {

// The modes in which a block may run. kCommon blocks also run while a menu is being tracked;
// kDefault blocks wait until the loop is back in its default mode.
enum class RunLoopMode { kDefault, kCommon };

// The application's main run loop. It runs on a thread of its own, started on first use, since
// nothing else in the process runs one. Blocks run one at a time in the order they were
// enqueued, but only after the loop has been woken: an enqueued block alone does not wake it.
class MainRunLoop {
 public:
  static MainRunLoop& get();

  MainRunLoop(const MainRunLoop&) = delete;
  MainRunLoop& operator=(const MainRunLoop&) = delete;

  bool isMainThread() const { return std::this_thread::get_id() == main_thread_; }

  // Any thread. The block runs on the main thread during a later pass of the loop.
  void performBlock(RunLoopMode mode, std::function<void()> block);
  // Any thread. Makes the sleeping loop run a pass.
  void wakeUp();

  // Main thread only: runs a nested pass loop in the tracking mode until exitTrackingMode, so
  // that kDefault blocks wait, as while a menu is open.
  void runTrackingMode();
  // Any thread.
  void exitTrackingMode();
  bool inTrackingMode() const;

  // How many blocks have ever been enqueued and how many have run, for tests that check what
  // was posted and whether it ran without waking the loop themselves.
  uint64_t blocksEnqueued() const;
  uint64_t blocksRun() const;
  // Test control, any thread: the next performBlock throws std::bad_alloc and queues nothing,
  // as when the block cannot be copied.
  void failNextPerformBlock();

 private:
  struct Block {
    uint64_t sequence;
    RunLoopMode mode;
    std::function<void()> run;
  };

  MainRunLoop();
  ~MainRunLoop() = delete;

  void loop(bool tracking);

  std::thread::id main_thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Block> blocks_;
  uint64_t next_sequence_ = 0;
  uint64_t blocks_run_ = 0;
  bool woken_ = false;
  int tracking_depth_ = 0;
  bool exit_tracking_ = false;
  bool fail_next_block_ = false;
};

// Aborts with a message when called off the main thread: the model, like the real toolkit,
// may only be touched there.
void assertMainThread(const char* what);

}  // namespace uibridge::platform

#endif  // APPNATIVE_PLATFORM_MAIN_RUN_LOOP_H_
