#ifndef COMMON_FILE_WORKER_H
#define COMMON_FILE_WORKER_H

#include <memory>

namespace base {
class TaskRunner;
}  // namespace base

namespace common {

class FileTask;

// Executes the LOCAL file tasks against this computer's file system, one task per job of the
// runner, always in a later turn of its loop. Holds at most one file open for reading (a
// download) and one for writing (an upload).
class FileWorker {
 public:
  class Impl;

  explicit FileWorker(std::shared_ptr<base::TaskRunner> task_runner);
  ~FileWorker();

  FileWorker(const FileWorker&) = delete;
  FileWorker& operator=(const FileWorker&) = delete;

  void doTask(std::shared_ptr<FileTask> task);
  std::shared_ptr<base::TaskRunner> taskRunner() const;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace common

#endif  // COMMON_FILE_WORKER_H
