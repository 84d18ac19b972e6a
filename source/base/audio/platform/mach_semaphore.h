#ifndef BASE_AUDIO_PLATFORM_MACH_SEMAPHORE_H
#define BASE_AUDIO_PLATFORM_MACH_SEMAPHORE_H

// The kernel semaphore that wakes the audio render thread. A wake-up with no waiter is remembered
// once, so the next wait returns at once. Numeric values are this project's own.

#include <chrono>
#include <cstdint>

using kern_return_t = int;
using task_t = int;

struct MachSemaphore;
using semaphore_t = MachSemaphore*;

inline constexpr kern_return_t KERN_SUCCESS = 0;
inline constexpr kern_return_t KERN_INVALID_ARGUMENT = 4;
inline constexpr kern_return_t KERN_RESOURCE_SHORTAGE = 6;
inline constexpr kern_return_t KERN_OPERATION_TIMED_OUT = 49;

inline constexpr int SYNC_POLICY_FIFO = 0;

struct mach_timespec_t {
  unsigned int tv_sec;
  int tv_nsec;
};

task_t mach_task_self();

kern_return_t semaphore_create(task_t task, semaphore_t* semaphore, int policy, int value);
kern_return_t semaphore_signal_all(semaphore_t semaphore);
kern_return_t semaphore_timedwait(semaphore_t semaphore, mach_timespec_t wait_time);
kern_return_t semaphore_destroy(task_t task, semaphore_t semaphore);

namespace base {

// Tests: waits until some thread is blocked in semaphore_timedwait; false at the deadline.
bool waitForSemaphoreWaiterForTesting(std::chrono::milliseconds timeout);

}  // namespace base

#endif  // BASE_AUDIO_PLATFORM_MACH_SEMAPHORE_H
