/*
 * Builds one proto::FileRequest per call, fills the member that belongs to the operation and
 * passes it to makeTask, which joins it with the stored producer and target. Nothing is executed
 * or checked here: paths go in as given, and the task runs once a consumer gets it.
 */
#include "common/file_task_factory.h"

#include <utility>

#include "common/file_task_producer_proxy.h"

namespace common {

FileTaskFactory::FileTaskFactory(std::shared_ptr<FileTaskProducerProxy> producer,
                                 FileTask::Target target)
    : producer_(std::move(producer)), target_(target) {}

FileTaskFactory::~FileTaskFactory() = default;

std::shared_ptr<FileTask> FileTaskFactory::driveList() {
  auto request = std::make_unique<proto::FileRequest>();
  // The mutable call alone already selects this request; the dummy value gives it content, and the
  // unit test compares the resulting bytes.
  request->mutable_drive_list_request()->set_dummy(1);
  return makeTask(std::move(request));
}

std::shared_ptr<FileTask> FileTaskFactory::fileList(const std::string& path) {
  auto request = std::make_unique<proto::FileRequest>();
  request->mutable_file_list_request()->set_path(path);
  return makeTask(std::move(request));
}

std::shared_ptr<FileTask> FileTaskFactory::createDirectory(const std::string& path) {
  auto request = std::make_unique<proto::FileRequest>();
  request->mutable_create_directory_request()->set_path(path);
  return makeTask(std::move(request));
}

std::shared_ptr<FileTask> FileTaskFactory::rename(const std::string& old_name,
                                                  const std::string& new_name) {
  auto request = std::make_unique<proto::FileRequest>();
  // Points into the message, which stays where it is when the unique_ptr is moved into makeTask.
  proto::RenameRequest* rename = request->mutable_rename_request();
  rename->set_old_name(old_name);
  rename->set_new_name(new_name);
  return makeTask(std::move(request));
}

std::shared_ptr<FileTask> FileTaskFactory::remove(const std::string& path) {
  auto request = std::make_unique<proto::FileRequest>();
  request->mutable_remove_request()->set_path(path);
  return makeTask(std::move(request));
}

std::shared_ptr<FileTask> FileTaskFactory::download(const std::string& path) {
  auto request = std::make_unique<proto::FileRequest>();
  request->mutable_download_request()->set_path(path);
  return makeTask(std::move(request));
}

std::shared_ptr<FileTask> FileTaskFactory::upload(const std::string& path, bool overwrite) {
  auto request = std::make_unique<proto::FileRequest>();
  proto::UploadRequest* upload = request->mutable_upload_request();
  upload->set_path(path);
  upload->set_overwrite(overwrite);
  return makeTask(std::move(request));
}

std::shared_ptr<FileTask> FileTaskFactory::packetRequest(uint32_t flags) {
  auto request = std::make_unique<proto::FileRequest>();
  request->mutable_packet_request()->set_flags(flags);
  return makeTask(std::move(request));
}

// Copies the packet, so the caller's own stays usable; the overload below takes it over instead.
std::shared_ptr<FileTask> FileTaskFactory::packet(const proto::FilePacket& packet) {
  auto request = std::make_unique<proto::FileRequest>();
  *request->mutable_packet() = packet;
  return makeTask(std::move(request));
}

std::shared_ptr<FileTask> FileTaskFactory::packet(std::unique_ptr<proto::FilePacket> packet) {
  auto request = std::make_unique<proto::FileRequest>();
  // The request becomes the owner of the released packet. A null one must still select the packet
  // member: with no member set, FileWorker would answer FILE_ERROR_INVALID_REQUEST instead of
  // treating it as an empty packet.
  if (packet)
    request->set_allocated_packet(packet.release());
  else
    request->mutable_packet();
  return makeTask(std::move(request));
}

// The task has to be born in a shared pointer, because FileTask::setReply calls shared_from_this,
// which throws when no shared owner exists.
std::shared_ptr<FileTask> FileTaskFactory::makeTask(std::unique_ptr<proto::FileRequest> request) {
  return std::make_shared<FileTask>(producer_, std::move(request), target_);
}

}  // namespace common
