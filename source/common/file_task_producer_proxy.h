#ifndef COMMON_FILE_TASK_PRODUCER_PROXY_H
#define COMMON_FILE_TASK_PRODUCER_PROXY_H

#include <memory>

#include "common/file_task_producer.h"

namespace common {

// Shared handle to a producer, held by every task it made. Its owner detaches it first thing in
// its destructor, so that a reply arriving for a producer that is gone is dropped silently.
class FileTaskProducerProxy final : public FileTaskProducer {
 public:
  explicit FileTaskProducerProxy(FileTaskProducer* producer);
  ~FileTaskProducerProxy() override;

  FileTaskProducerProxy(const FileTaskProducerProxy&) = delete;
  FileTaskProducerProxy& operator=(const FileTaskProducerProxy&) = delete;

  void onTaskDone(std::shared_ptr<FileTask> task) override;
  void dettach();

 private:
  FileTaskProducer* producer_;
};

}  // namespace common

#endif  // COMMON_FILE_TASK_PRODUCER_PROXY_H
