#ifndef APPNATIVE_MAIN_THREAD_H_
#define APPNATIVE_MAIN_THREAD_H_

#include <functional>
#include <future>
#include <utility>

namespace uibridge {

bool isMainThread();

// Queues `unit` for the main run loop's default mode and returns at once; units run one at a
// time in the order they were queued, also when queued on the main thread itself. The unit
// holds only values, global references and copies, never a local reference or an environment.
void postToMainThread(std::function<void()> unit);

// Runs `work` on the main thread and returns its value: inline when called there, otherwise
// queued as above while the caller waits. A failing `work` gives `fallback`.
template <typename T>
T waitForMainThread(std::function<T()> work, T fallback) {
  auto guarded = [&work, fallback]() -> T {
    try {
      return work();
    } catch (...) {
      return fallback;
    }
  };
  if (isMainThread())
    return guarded();
  std::promise<T> result;
  std::future<T> value = result.get_future();
  postToMainThread([&result, &guarded] { result.set_value(guarded()); });
  return value.get();
}

}  // namespace uibridge

#endif  // APPNATIVE_MAIN_THREAD_H_
