#include "appNative/main_thread.h"

#include "appNative/platform/main_run_loop.h"

namespace uibridge {

bool isMainThread() {
  return platform::MainRunLoop::get().isMainThread();
}

void postToMainThread(std::function<void()> unit) {
  platform::MainRunLoop& loop = platform::MainRunLoop::get();
  loop.performBlock(platform::RunLoopMode::kDefault, [unit = std::move(unit)] {
    // Nothing thrown may leave a unit: the run loop cannot handle it.
    try {
      unit();
    } catch (...) {
    }
  });
  // An idle loop would otherwise keep the unit until some unrelated event arrives.
  loop.wakeUp();
}

}  // namespace uibridge
