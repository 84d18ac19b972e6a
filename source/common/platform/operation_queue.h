#ifndef COMMON_PLATFORM_OPERATION_QUEUE_H
#define COMMON_PLATFORM_OPERATION_QUEUE_H

#include <functional>
#include <memory>

namespace common::platform {

// A serial queue of operations run one at a time on a thread of its own, started by the first
// operation, so that many idle queues cost no threads.
class OperationQueue {
 public:
  OperationQueue();
  // Runs what is queued, then ends the thread. Called on the queue's own thread (its last owner
  // let go inside an operation) it lets the thread finish alone.
  ~OperationQueue();

  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  void addOperation(std::function<void()> operation);
  // Blocks until every operation added before has run.
  void waitUntilAllOperationsAreFinished();
  bool isCurrent() const;
  // Whether the queue ever started its thread.
  bool started() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace common::platform

#endif  // COMMON_PLATFORM_OPERATION_QUEUE_H
