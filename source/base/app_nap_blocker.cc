/*
 * Keeps one ProcessActivity running while the count of blocks is above zero. The three calls lock
 * the mutex of a single function-local static, so the count and the activity change together.
 * isAppNapBlocked() reads the activity, not the count.
 */
#include "base/app_nap_blocker.h"

#include <memory>
#include <mutex>

#include "base/platform/process_activity.h"

namespace base {

namespace {

constexpr char kActivityReason[] = "A remote desktop connection is active";

// Destroyed at process exit, which ends an activity that is still running.
struct AppNapState {
  std::mutex mutex;
  std::unique_ptr<ProcessActivity> activity;
  int count = 0;
};

AppNapState& appNapState() {
  static AppNapState state;
  return state;
}

}  // namespace

void addAppNapBlock() {
  AppNapState& state = appNapState();
  std::lock_guard lock(state.mutex);
  if (state.count == 0 && !state.activity)
    state.activity = ProcessActivity::begin(ProcessActivity::kUserInitiated, kActivityReason);
  ++state.count;
}

void releaseAppNapBlock() {
  AppNapState& state = appNapState();
  std::lock_guard lock(state.mutex);
  if (state.count == 0)
    return;
  // After two adds the first release leaves 1 and keeps the activity.
  if (--state.count == 0)
    state.activity.reset();
}

bool isAppNapBlocked() {
  AppNapState& state = appNapState();
  std::lock_guard lock(state.mutex);
  return state.activity != nullptr;
}

}  // namespace base
