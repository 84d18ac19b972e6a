/*
 * Forwards tasks to the consumer until dettach clears the raw pointer; from then on a task is
 * released without a reply.
 */
#include "common/file_task_consumer_proxy.h"

#include <utility>

namespace common {

FileTaskConsumerProxy::FileTaskConsumerProxy(FileTaskConsumer* consumer) : consumer_(consumer) {}

FileTaskConsumerProxy::~FileTaskConsumerProxy() = default;

void FileTaskConsumerProxy::doTask(std::shared_ptr<FileTask> task) {
  if (consumer_)
    consumer_->doTask(std::move(task));
}

void FileTaskConsumerProxy::dettach() {
  consumer_ = nullptr;
}

}  // namespace common
