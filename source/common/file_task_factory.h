/*
 * Turns file operations into tasks for a consumer: a method fills the request, and makeTask binds
 * it to the producer and target given at construction.
 */
#ifndef COMMON_FILE_TASK_FACTORY_H
#define COMMON_FILE_TASK_FACTORY_H

#include <cstdint>
#include <memory>
#include <string>

#include "common/file_task.h"

namespace common {

class FileTaskProducerProxy;

// Builds the tasks of one producer for one side; each holds exactly one request member.
class FileTaskFactory {
 public:
  FileTaskFactory(std::shared_ptr<FileTaskProducerProxy> producer, FileTask::Target target);
  ~FileTaskFactory();

  FileTaskFactory(const FileTaskFactory&) = delete;
  FileTaskFactory& operator=(const FileTaskFactory&) = delete;

  std::shared_ptr<FileTask> driveList();
  std::shared_ptr<FileTask> fileList(const std::string& path);
  std::shared_ptr<FileTask> createDirectory(const std::string& path);
  // Both full paths.
  std::shared_ptr<FileTask> rename(const std::string& old_name, const std::string& new_name);
  std::shared_ptr<FileTask> remove(const std::string& path);
  std::shared_ptr<FileTask> download(const std::string& path);
  // With overwrite false, FileWorker refuses a path that is already in use.
  std::shared_ptr<FileTask> upload(const std::string& path, bool overwrite);
  std::shared_ptr<FileTask> packetRequest(uint32_t flags);
  std::shared_ptr<FileTask> packet(const proto::FilePacket& packet);
  // Takes the packet over; null gives a task with an empty packet.
  std::shared_ptr<FileTask> packet(std::unique_ptr<proto::FilePacket> packet);
  // Accepts a ready-made request; a null one becomes an empty request in the task.
  std::shared_ptr<FileTask> makeTask(std::unique_ptr<proto::FileRequest> request);

  FileTask::Target target() const { return target_; }

 private:
  // Copied into the tasks, so the proxy outlives this factory while one of them exists.
  std::shared_ptr<FileTaskProducerProxy> producer_;
  FileTask::Target target_;
};

}  // namespace common

#endif  // COMMON_FILE_TASK_FACTORY_H
