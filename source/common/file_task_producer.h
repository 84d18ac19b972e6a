#ifndef COMMON_FILE_TASK_PRODUCER_H
#define COMMON_FILE_TASK_PRODUCER_H

#include <memory>

namespace common {

class FileTask;

// Whoever asked for a file task and receives it back once its reply is set.
class FileTaskProducer {
 public:
  virtual ~FileTaskProducer() = default;
  virtual void onTaskDone(std::shared_ptr<FileTask> task) = 0;
};

}  // namespace common

#endif  // COMMON_FILE_TASK_PRODUCER_H
