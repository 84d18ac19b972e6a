#ifndef COMMON_FILE_TASK_CONSUMER_PROXY_H
#define COMMON_FILE_TASK_CONSUMER_PROXY_H

#include <memory>

#include "common/file_task_consumer.h"

namespace common {

// Shared handle to a consumer. Its owner detaches it first thing in its destructor; from then on
// tasks handed to it are never executed.
class FileTaskConsumerProxy final : public FileTaskConsumer {
 public:
  explicit FileTaskConsumerProxy(FileTaskConsumer* consumer);
  ~FileTaskConsumerProxy() override;

  FileTaskConsumerProxy(const FileTaskConsumerProxy&) = delete;
  FileTaskConsumerProxy& operator=(const FileTaskConsumerProxy&) = delete;

  void doTask(std::shared_ptr<FileTask> task) override;
  void dettach();

 private:
  FileTaskConsumer* consumer_;
};

}  // namespace common

#endif  // COMMON_FILE_TASK_CONSUMER_PROXY_H
