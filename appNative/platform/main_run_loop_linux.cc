/*
 * Runs queued blocks on a detached thread that acts as the main thread. performBlock queues a
 * block under the mutex, wakeUp sets woken_ and signals, and loop() then makes a pass over the
 * queue. runTrackingMode, called from a running block, nests a second loop over the same queue
 * that leaves default-mode blocks waiting until exitTrackingMode.
 */
#include "appNative/platform/main_run_loop.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <string>

namespace uibridge::platform {

MainRunLoop& MainRunLoop::get() {
  // Leaked on purpose: the loop's thread runs until the process ends, and no joinable thread
  // may be destroyed while the JVM shuts down.
  static MainRunLoop* loop = new MainRunLoop();
  return *loop;
}

MainRunLoop::MainRunLoop() {
  std::promise<std::thread::id> started;
  std::future<std::thread::id> id = started.get_future();
  std::thread([this, &started] {
    started.set_value(std::this_thread::get_id());
    loop(false);
  }).detach();
  // Waits for the new thread to report its id, so main_thread_ is set before get() hands out the
  // loop and a block can be queued.
  main_thread_ = id.get();
}

void MainRunLoop::performBlock(RunLoopMode mode, std::function<void()> block) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fail_next_block_) {
    fail_next_block_ = false;
    throw std::bad_alloc();
  }
  // The number fixes the block's place in a pass and doubles as the count for blocksEnqueued; a
  // block refused above takes none.
  blocks_.push_back(Block{next_sequence_++, mode, std::move(block)});
}

void MainRunLoop::wakeUp() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Remembers the wake while the loop is busy, when the signal alone would find nobody waiting.
    woken_ = true;
  }
  wake_.notify_all();
}

void MainRunLoop::runTrackingMode() {
  assertMainThread("runTrackingMode");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++tracking_depth_;
    // Drops an exit requested before tracking began, which would otherwise end the nested loop at
    // its first wake.
    exit_tracking_ = false;
  }
  loop(true);
  std::lock_guard<std::mutex> lock(mutex_);
  --tracking_depth_;
  exit_tracking_ = false;
  // The default-mode blocks that waited get their pass now.
  woken_ = true;
}

void MainRunLoop::exitTrackingMode() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    exit_tracking_ = true;
    woken_ = true;
  }
  wake_.notify_all();
}

bool MainRunLoop::inTrackingMode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tracking_depth_ > 0;
}

uint64_t MainRunLoop::blocksEnqueued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_sequence_;
}

uint64_t MainRunLoop::blocksRun() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_run_;
}

void MainRunLoop::failNextPerformBlock() {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_next_block_ = true;
}

void MainRunLoop::loop(bool tracking) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return woken_; });
    // Cleared before the pass, so a wake that arrives during it brings another pass.
    woken_ = false;
    if (tracking && exit_tracking_)
      return;
    // One pass runs the blocks that were queued when it began; later ones wait for the next.
    const uint64_t limit = next_sequence_;
    for (;;) {
      // Searches from the front each time, because the queue may have changed while the lock was
      // released. When tracking with default block 4 and common block 5 queued, 4 is passed over
      // and kept, and 5 runs.
      auto it = blocks_.begin();
      while (it != blocks_.end() &&
             (it->sequence >= limit || (tracking && it->mode == RunLoopMode::kDefault))) {
        ++it;
      }
      if (it == blocks_.end())
        break;
      std::function<void()> run = std::move(it->run);
      blocks_.erase(it);
      // Run without the lock, so that the block may itself queue blocks, wake the loop or start
      // tracking.
      lock.unlock();
      run();
      // Destroys what the block captured while still unlocked, as those destructors may call the
      // loop too. Only then does the block count as run.
      run = nullptr;
      lock.lock();
      ++blocks_run_;
      if (tracking && exit_tracking_)
        return;
    }
  }
}

void assertMainThread(const char* what) {
  // get() starts the loop if nothing has yet, so the check also works before the first block is
  // queued.
  if (MainRunLoop::get().isMainThread())
    return;
  std::string line = std::string("stand-in: ") + what + " called off the main thread\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  std::abort();
}

}  // namespace uibridge::platform
