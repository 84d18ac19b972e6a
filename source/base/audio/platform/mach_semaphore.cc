/*
 * Implements the semaphore calls on one process-wide mutex and condition variable. A waiter notes
 * the semaphore's generation and sleeps until a signal changes it; a signal with nobody blocked
 * sets a flag that the next wait consumes. Each call that works on a semaphore first asks the
 * device model for an injected failure, before the lock is taken, so the model is not entered with
 * the lock held.
 */
#include "base/audio/platform/mach_semaphore.h"

#include <condition_variable>
#include <mutex>

#include "base/audio/platform/audio_device_model.h"

struct MachSemaphore {
  // Goes up with each signal that finds waiters. A waiter compares it with the value it saw on
  // entry, so spurious wake-ups and signals to other semaphores send it back to sleep.
  uint64_t generation = 0;
  // Threads blocked now and not yet woken.
  int blocked = 0;
  // A wake-up that found no waiter, kept for the next wait.
  bool pending = false;
};

namespace {

// One lock for every semaphore: there are only ever a few, and tests wait on all of them.
std::mutex& semaphoreLock() {
  // Never destroyed, so a thread still waiting while the process exits finds a live mutex.
  static std::mutex* const lock = new std::mutex();
  return *lock;
}

std::condition_variable& semaphoreCondition() {
  static std::condition_variable* const condition = new std::condition_variable();
  return *condition;
}

// Sum of |blocked| over all semaphores, guarded by the same lock; both counts must change
// together.
int g_blocked_waiters = 0;

kern_return_t injectedFailure(base::AudioDeviceModel::Call call) {
  return base::AudioDeviceModel::instance().takeFailure(call);
}

}  // namespace

task_t mach_task_self() {
  return 1;
}

kern_return_t semaphore_create(task_t /*task*/, semaphore_t* semaphore, int policy, int value) {
  if (!semaphore || policy != SYNC_POLICY_FIFO || value != 0)
    return KERN_INVALID_ARGUMENT;
  // On failure |*semaphore| is left as it was.
  if (kern_return_t result = injectedFailure(base::AudioDeviceModel::Call::kSemaphoreCreate))
    return result;
  *semaphore = new MachSemaphore();
  return KERN_SUCCESS;
}

kern_return_t semaphore_signal_all(semaphore_t semaphore) {
  if (!semaphore)
    return KERN_INVALID_ARGUMENT;
  if (kern_return_t result = injectedFailure(base::AudioDeviceModel::Call::kSemaphoreSignalAll))
    return result;
  std::lock_guard lock(semaphoreLock());
  if (semaphore->blocked == 0) {
    semaphore->pending = true;
    return KERN_SUCCESS;
  }
  ++semaphore->generation;
  g_blocked_waiters -= semaphore->blocked;
  // The signaller clears the counts for the threads it wakes, so a second signal sent before they
  // have run sees no waiter and is remembered.
  semaphore->blocked = 0;
  semaphoreCondition().notify_all();
  return KERN_SUCCESS;
}

kern_return_t semaphore_timedwait(semaphore_t semaphore, mach_timespec_t wait_time) {
  if (!semaphore || wait_time.tv_nsec < 0 || wait_time.tv_nsec >= 1000000000)
    return KERN_INVALID_ARGUMENT;
  if (kern_return_t result = injectedFailure(base::AudioDeviceModel::Call::kSemaphoreTimedWait))
    return result;
  std::unique_lock lock(semaphoreLock());
  if (semaphore->pending) {
    semaphore->pending = false;
    return KERN_SUCCESS;
  }
  const uint64_t generation = semaphore->generation;
  ++semaphore->blocked;
  ++g_blocked_waiters;
  // Wakes waitForSemaphoreWaiterForTesting, which sleeps on the same condition.
  semaphoreCondition().notify_all();
  const auto timeout =
      std::chrono::seconds(wait_time.tv_sec) + std::chrono::nanoseconds(wait_time.tv_nsec);
  // The predicate is checked once more at the deadline, so a signal that arrives just in time
  // still counts as success. The counts are not touched here because the signaller has already
  // lowered them.
  if (semaphoreCondition().wait_for(lock, timeout,
                                    [&] { return semaphore->generation != generation; })) {
    return KERN_SUCCESS;
  }
  --semaphore->blocked;
  --g_blocked_waiters;
  return KERN_OPERATION_TIMED_OUT;
}

kern_return_t semaphore_destroy(task_t /*task*/, semaphore_t semaphore) {
  if (!semaphore)
    return KERN_INVALID_ARGUMENT;
  // The semaphore is freed even when a failure is reported, so the handle must not be used or
  // destroyed again.
  if (kern_return_t result = injectedFailure(base::AudioDeviceModel::Call::kSemaphoreDestroy)) {
    delete semaphore;
    return result;
  }
  delete semaphore;
  return KERN_SUCCESS;
}

namespace base {

bool waitForSemaphoreWaiterForTesting(std::chrono::milliseconds timeout) {
  std::unique_lock lock(semaphoreLock());
  return semaphoreCondition().wait_for(lock, timeout, [] { return g_blocked_waiters > 0; });
}

}  // namespace base
