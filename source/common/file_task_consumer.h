#ifndef COMMON_FILE_TASK_CONSUMER_H
#define COMMON_FILE_TASK_CONSUMER_H

#include <memory>

namespace common {

class FileTask;

// Whoever executes file tasks: the file manager session, which runs LOCAL ones on its worker and
// sends REMOTE ones to the host.
class FileTaskConsumer {
 public:
  virtual ~FileTaskConsumer() = default;
  virtual void doTask(std::shared_ptr<FileTask> task) = 0;
};

}  // namespace common

#endif  // COMMON_FILE_TASK_CONSUMER_H
