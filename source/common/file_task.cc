/*
 * Carries one request out and its reply back. The constructor fixes the producer, request and
 * target, and setReply stores the answer before it calls the producer, so the producer can already
 * read it through reply().
 */
#include "common/file_task.h"

#include <utility>

#include "common/file_task_producer_proxy.h"

namespace common {

FileTask::FileTask(std::shared_ptr<FileTaskProducerProxy> producer,
                   std::unique_ptr<proto::FileRequest> request,
                   Target target)
    : producer_(std::move(producer)), target_(target), request_(std::move(request)) {
  // request() dereferences without a check, so a null request becomes an empty one here.
  if (!request_)
    request_ = std::make_unique<proto::FileRequest>();
}

FileTask::~FileTask() = default;

const proto::FileReply& FileTask::reply() const {
  return reply_ ? *reply_ : proto::FileReply::default_instance();
}

void FileTask::setReply(std::unique_ptr<proto::FileReply> reply) {
  reply_ = std::move(reply);
  // Held for the producer's reaction, which may drop every other reference to this task.
  std::shared_ptr<FileTask> self = shared_from_this();
  if (producer_)
    producer_->onTaskDone(std::move(self));
}

}  // namespace common
