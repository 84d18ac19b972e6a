#ifndef COMMON_FILE_TASK_H
#define COMMON_FILE_TASK_H

#include <cstdint>
#include <memory>

#include "proto/file_transfer.h"

namespace common {

class FileTaskProducerProxy;

// One file request and its reply on its way through the file manager session. Made only by
// FileTaskFactory and always owned by shared pointers.
class FileTask : public std::enable_shared_from_this<FileTask> {
 public:
  // The numbers of proto::client::FileTaskTarget.
  enum Target : int32_t {
    LOCAL = 0,   // This computer.
    REMOTE = 1,  // The host.
  };

  FileTask(std::shared_ptr<FileTaskProducerProxy> producer,
           std::unique_ptr<proto::FileRequest> request,
           Target target);
  virtual ~FileTask();

  FileTask(const FileTask&) = delete;
  FileTask& operator=(const FileTask&) = delete;

  const proto::FileRequest& request() const { return *request_; }
  // An empty reply (error FILE_ERROR_UNKNOWN) until setReply.
  const proto::FileReply& reply() const;
  Target target() const { return target_; }

  // Stores the reply and hands the task to its producer, which reacts before this returns.
  void setReply(std::unique_ptr<proto::FileReply> reply);

 private:
  std::shared_ptr<FileTaskProducerProxy> producer_;
  Target target_;
  std::unique_ptr<proto::FileRequest> request_;
  std::unique_ptr<proto::FileReply> reply_;
};

}  // namespace common

#endif  // COMMON_FILE_TASK_H
