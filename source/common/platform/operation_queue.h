#ifndef COMMON_PLATFORM_OPERATION_QUEUE_H
#define COMMON_PLATFORM_OPERATION_QUEUE_H

#include <functional>
#include <memory>

namespace common::platform {

// A serial queue of operations run one at a time, in order, on a thread of its own. The thread
// starts with the first operation and ends when the queue runs empty, so that idle queues cost
// no threads; the next operation starts a new one.
class OperationQueue {
 public:
  OperationQueue();
  // Runs what is queued, then lets the thread end. Called on the queue's own thread (its last
  // owner let go inside an operation) it lets the thread finish alone.
  ~OperationQueue();

  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  // When no thread can be started the operation is dropped (and its captures released) after
  // an ERROR line.
  void addOperation(std::function<void()> operation);
  // Blocks until every operation added before has run.
  void waitUntilAllOperationsAreFinished();
  bool isCurrent() const;
  // Whether the queue ever started a thread.
  bool started() const;

  // Tests only: while set, no queue can start its thread.
  static void failThreadStartsForTesting(bool fail);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace common::platform

#endif  // COMMON_PLATFORM_OPERATION_QUEUE_H
