/*
 * Passes answered tasks to the producer until dettach clears the raw pointer; afterwards the task
 * reference is just released.
 */
#include "common/file_task_producer_proxy.h"

#include <utility>

namespace common {

FileTaskProducerProxy::FileTaskProducerProxy(FileTaskProducer* producer) : producer_(producer) {}

FileTaskProducerProxy::~FileTaskProducerProxy() = default;

void FileTaskProducerProxy::onTaskDone(std::shared_ptr<FileTask> task) {
  if (producer_)
    producer_->onTaskDone(std::move(task));
}

void FileTaskProducerProxy::dettach() {
  producer_ = nullptr;
}

}  // namespace common
