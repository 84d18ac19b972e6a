#ifndef BASE_TEST_RUN_AND_WAIT_H
#define BASE_TEST_RUN_AND_WAIT_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "base/task_runner.h"
#include "base/waitable_event.h"

namespace base::test {

// Runs |task| on |runner|'s thread and waits up to |timeout| for it. A loop that does not run it
// stops the test program: what the task would touch may go away under it at any moment.
inline void runAndWait(TaskRunner& runner,
                       std::function<void()> task,
                       std::chrono::milliseconds timeout,
                       std::string_view loop_name) {
  auto done = std::make_shared<WaitableEvent>(WaitableEvent::MANUAL, WaitableEvent::NOT_SIGNALED);
  auto shared_task = std::make_shared<std::function<void()>>(std::move(task));
  runner.postTask([done, shared_task] {
    (*shared_task)();
    done->signal();
  });
  if (!done->wait(timeout)) {
    ADD_FAILURE() << "The " << loop_name << " did not run the task";
    std::abort();
  }
}

}  // namespace base::test

#endif  // BASE_TEST_RUN_AND_WAIT_H
