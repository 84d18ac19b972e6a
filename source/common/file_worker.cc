/*
 * Runs file requests against the local file system and answers them. FileWorker passes a task to
 * its Impl, which posts a job to the task runner; the job picks the handler by the request's
 * payload and gives the reply to the task, which tells its producer. Most handlers stand alone,
 * but a download or upload request opens a file that later packet requests or packets continue, so
 * those must come after it and in order. Failures are reported as error codes in the reply.
 */
#include "common/file_worker.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "base/files/base_paths.h"
#include "base/logging.h"
#include "base/task_runner.h"
#include "common/file_depacketizer.h"
#include "common/file_enumerator.h"
#include "common/file_packetizer.h"
#include "common/file_task.h"

namespace common {

namespace {

// Keeps a path that could not be examined apart from one that is not there, so that the two can be
// answered with different errors.
enum class PathState { kUnreadable, kMissing, kExists };

// Takes status and error from the same call. A path below a plain file also has the type not_found
// and counts as missing, while a failure such as a folder that may not be searched leaves an error
// with another type and becomes kUnreadable.
PathState stateOf(const std::filesystem::file_status& status, const std::error_code& error) {
  // The library reports a missing path with an error as well as with its type.
  if (status.type() == std::filesystem::file_type::not_found)
    return PathState::kMissing;
  return error ? PathState::kUnreadable : PathState::kExists;
}

// Follows links, so a dangling link is kMissing here although entryState calls it kExists.
PathState pathState(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  return stateOf(status, error);
}

// The entry itself, a link not followed.
PathState entryState(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  return stateOf(status, error);
}

// Gives a reply without payload; doPacketRequest adds its packet to one afterwards.
std::unique_ptr<proto::FileReply> replyWith(proto::FileError error) {
  auto reply = std::make_unique<proto::FileReply>();
  reply->set_error(error);
  return reply;
}

// The reply to a request whose path must exist, or null when it does.
std::unique_ptr<proto::FileReply> refuseUnlessExists(PathState state) {
  // Callers choose how links count by passing the result of pathState or entryState, and return a
  // non-null reply unchanged.
  switch (state) {
    case PathState::kUnreadable:
      return replyWith(proto::FILE_ERROR_ACCESS_DENIED);
    case PathState::kMissing:
      return replyWith(proto::FILE_ERROR_PATH_NOT_FOUND);
    case PathState::kExists:
      break;
  }
  return nullptr;
}

void addDriveItem(proto::DriveList* list,
                  proto::DriveList::Item::Type type,
                  const std::string& path) {
  proto::DriveList::Item* item = list->add_item();
  item->set_type(type);
  item->set_path(path);
  // Neither space is measured here; both fields are set to -1 for the root as well as for the
  // folders.
  item->set_total_space(-1);
  item->set_free_space(-1);
}

}  // namespace

// Holds the state of the worker in an object that posted jobs can share, so it may outlive the
// FileWorker. The open files are touched only from those jobs, which is why they have no lock;
// this relies on the runner executing jobs one after another.
class FileWorker::Impl : public std::enable_shared_from_this<FileWorker::Impl> {
 public:
  explicit Impl(std::shared_ptr<base::TaskRunner> task_runner)
      : task_runner_(std::move(task_runner)) {}

  void doTask(std::shared_ptr<FileTask> task);
  std::unique_ptr<proto::FileReply> doRequest(const proto::FileRequest& request);

  const std::shared_ptr<base::TaskRunner>& taskRunner() const { return task_runner_; }

 private:
  std::unique_ptr<proto::FileReply> doDriveListRequest();
  std::unique_ptr<proto::FileReply> doFileListRequest(const proto::FileListRequest& request);
  std::unique_ptr<proto::FileReply> doCreateDirectoryRequest(
      const proto::CreateDirectoryRequest& request);
  std::unique_ptr<proto::FileReply> doRenameRequest(const proto::RenameRequest& request);
  std::unique_ptr<proto::FileReply> doRemoveRequest(const proto::RemoveRequest& request);
  std::unique_ptr<proto::FileReply> doDownloadRequest(const proto::DownloadRequest& request);
  std::unique_ptr<proto::FileReply> doUploadRequest(const proto::UploadRequest& request);
  std::unique_ptr<proto::FileReply> doPacketRequest(const proto::FilePacketRequest& request);
  std::unique_ptr<proto::FileReply> doPacket(const proto::FilePacket& packet);

  std::shared_ptr<base::TaskRunner> task_runner_;
  // Null while no upload is open. It is independent of the packetizer, so an upload and a download
  // may be under way together.
  std::unique_ptr<FileDepacketizer> depacketizer_;
  // Null while no download is open.
  std::unique_ptr<FilePacketizer> packetizer_;
};

void FileWorker::Impl::doTask(std::shared_ptr<FileTask> task) {
  // The job owns a reference to this object and to the task, so both stay alive until it has run,
  // even if the FileWorker and the caller let go. The producer is therefore called on the runner's
  // side, after the file work is done.
  task_runner_->postTask([self = shared_from_this(), task = std::move(task)] {
    task->setReply(self->doRequest(task->request()));
  });
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doRequest(const proto::FileRequest& request) {
  // There is no default label, so a compiler that warns about unhandled enumerators points out a
  // newly added request kind. An empty request leaves the switch and is answered as invalid.
  switch (request.payload_case()) {
    case proto::FileRequest::kDriveListRequest:
      return doDriveListRequest();
    case proto::FileRequest::kFileListRequest:
      return doFileListRequest(request.file_list_request());
    case proto::FileRequest::kCreateDirectoryRequest:
      return doCreateDirectoryRequest(request.create_directory_request());
    case proto::FileRequest::kRenameRequest:
      return doRenameRequest(request.rename_request());
    case proto::FileRequest::kRemoveRequest:
      return doRemoveRequest(request.remove_request());
    case proto::FileRequest::kDownloadRequest:
      return doDownloadRequest(request.download_request());
    case proto::FileRequest::kUploadRequest:
      return doUploadRequest(request.upload_request());
    case proto::FileRequest::kPacketRequest:
      return doPacketRequest(request.packet_request());
    case proto::FileRequest::kPacket:
      return doPacket(request.packet());
    case proto::FileRequest::PAYLOAD_NOT_SET:
      break;
  }
  return replyWith(proto::FILE_ERROR_INVALID_REQUEST);
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doDriveListRequest() {
  auto reply = std::make_unique<proto::FileReply>();
  proto::DriveList* list = reply->mutable_drive_list();

  addDriveItem(list, proto::DriveList::Item::TYPE_ROOT_DIRECTORY, "/");

  std::filesystem::path desktop_path;
  // A folder that cannot be determined is left out of the list and does not fail the request. Its
  // existence is not checked.
  if (base::BasePaths::userDesktop(&desktop_path)) {
    LOG(LS_INFO) << "User desktop path: " << desktop_path;
    addDriveItem(list, proto::DriveList::Item::TYPE_DESKTOP_FOLDER, desktop_path.string());
  }

  std::filesystem::path home_path;
  if (base::BasePaths::userHome(&home_path)) {
    LOG(LS_INFO) << "Home path: " << home_path;
    addDriveItem(list, proto::DriveList::Item::TYPE_HOME_FOLDER, home_path.string());
  }

  reply->set_error(list->item_size() > 0 ? proto::FILE_ERROR_SUCCESS
                                         : proto::FILE_ERROR_NO_DRIVES_FOUND);
  return reply;
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doFileListRequest(
    const proto::FileListRequest& request) {
  const std::filesystem::path path(request.path());

  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // A folder that lacks read permission itself still passes this check, as its status can be read;
  // the enumerator reports that error below.
  if (stateOf(status, error) != PathState::kExists)
    return replyWith(proto::FILE_ERROR_PATH_NOT_FOUND);
  // Uses the status already fetched. Links were followed, so a link to a folder is listed like the
  // folder.
  if (!std::filesystem::is_directory(status))
    return replyWith(proto::FILE_ERROR_INVALID_PATH_NAME);

  auto reply = std::make_unique<proto::FileReply>();
  proto::FileList* list = reply->mutable_file_list();

  FileEnumerator enumerator(path);
  for (; !enumerator.isAtEnd(); enumerator.advance()) {
    const FileEnumerator::FileInfo& info = enumerator.fileInfo();
    proto::FileList::Item* item = list->add_item();
    item->set_name(info.u8name());
    item->set_size(info.size());
    item->set_modification_time(info.lastWriteTime());
    item->set_is_directory(info.isDirectory());
  }

  // The enumerator's result becomes the reply's, so a folder that cannot be opened gives an error
  // with an empty list instead of looking like an empty folder.
  reply->set_error(enumerator.errorCode());
  return reply;
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doCreateDirectoryRequest(
    const proto::CreateDirectoryRequest& request) {
  const std::filesystem::path path(request.path());
  if (pathState(path) == PathState::kExists)
    return replyWith(proto::FILE_ERROR_PATH_ALREADY_EXISTS);

  std::error_code error;
  // Creates the last component only, so a missing parent is an error. The call returns false
  // without an error when a folder has appeared at the path since the check; requiring created
  // keeps that from being reported as success.
  const bool created = std::filesystem::create_directory(path, error);
  return replyWith(created && !error ? proto::FILE_ERROR_SUCCESS : proto::FILE_ERROR_ACCESS_DENIED);
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doRenameRequest(
    const proto::RenameRequest& request) {
  const std::filesystem::path old_path(request.old_name());
  const std::filesystem::path new_path(request.new_name());

  // Has to come before the checks, since an existing file renamed to itself would otherwise be
  // refused because its new name is taken.
  if (old_path == new_path)
    return replyWith(proto::FILE_ERROR_SUCCESS);

  if (std::unique_ptr<proto::FileReply> refusal = refuseUnlessExists(pathState(old_path)))
    return refusal;
  // Here a missing path is the good case, so refuseUnlessExists does not fit. A dangling link
  // passes as missing and is caught by the rename below with EEXIST.
  switch (pathState(new_path)) {
    case PathState::kUnreadable:
      return replyWith(proto::FILE_ERROR_ACCESS_DENIED);
    case PathState::kExists:
      return replyWith(proto::FILE_ERROR_PATH_ALREADY_EXISTS);
    case PathState::kMissing:
      break;
  }

  // The check above leaves a moment in which a new entry may appear under the new name; the
  // kernel refuses to replace it. A file system without that refusal gets a plain rename.
  if (::renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) == 0)
    return replyWith(proto::FILE_ERROR_SUCCESS);
  // errno is examined before another call can change it.
  if (errno == EEXIST)
    return replyWith(proto::FILE_ERROR_PATH_ALREADY_EXISTS);
  // EINVAL is how a file system rejects the flag. It also stands for moving a folder into itself,
  // in which case the plain rename fails too and the answer is the same.
  if (errno != EINVAL)
    return replyWith(proto::FILE_ERROR_ACCESS_DENIED);
  std::error_code error;
  std::filesystem::rename(old_path, new_path, error);
  return replyWith(error ? proto::FILE_ERROR_ACCESS_DENIED : proto::FILE_ERROR_SUCCESS);
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doRemoveRequest(
    const proto::RemoveRequest& request) {
  const std::filesystem::path path(request.path());

  // The entry itself: a link is removed, never followed.
  struct stat info;
  if (std::unique_ptr<proto::FileReply> refusal = refuseUnlessExists(entryState(path)))
    return refusal;

  // The owner's full rights on a folder are harmless and let it go on any system; a file's or a
  // link's own rights never decide their removal, and a file's may be shared by hard links with
  // files outside the tree. The change is undone when the removal still fails.
  bool mode_changed = false;
  mode_t old_mode = 0;
  // For a folder with mode 0500, the owner bits are 0500 and not 0700, so it is set to 0500 | 0700
  // = 0700 for the attempt and back to 0500 if that fails. A folder that already has all owner
  // bits is left alone.
  if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
      (info.st_mode & S_IRWXU) != S_IRWXU) {
    // Drops the file type but keeps the set-id and sticky bits, so that they survive both changes
    // of mode.
    old_mode = info.st_mode & 07777;
    // Not followed: a link put in the folder's place meanwhile keeps its target's rights.
    mode_changed = ::fchmodat(AT_FDCWD, path.c_str(), old_mode | S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0;
  }

  std::error_code error;
  // Not recursive: a folder with content fails here, so a tree has to be removed from the bottom
  // up. False without an error means the entry was already gone, which is answered as a failure as
  // well.
  const bool removed = std::filesystem::remove(path, error);
  if (removed && !error)
    return replyWith(proto::FILE_ERROR_SUCCESS);

  if (mode_changed)
    ::fchmodat(AT_FDCWD, path.c_str(), old_mode, AT_SYMLINK_NOFOLLOW);
  return replyWith(proto::FILE_ERROR_ACCESS_DENIED);
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doDownloadRequest(
    const proto::DownloadRequest& request) {
  // A new download replaces an earlier one that was not finished. If opening fails, the pointer
  // becomes null and the earlier download is over too.
  packetizer_ = FilePacketizer::create(request.path());
  return replyWith(packetizer_ ? proto::FILE_ERROR_SUCCESS : proto::FILE_ERROR_FILE_OPEN_ERROR);
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doUploadRequest(
    const proto::UploadRequest& request) {
  const std::filesystem::path path(request.path());

  // A link at the path counts as existing, dangling or not: it may only be replaced.
  if (!request.overwrite() && entryState(path) == PathState::kExists)
    return replyWith(proto::FILE_ERROR_PATH_ALREADY_EXISTS);

  // Reached only when the path is free or may be replaced; a refusal above leaves an upload
  // already under way untouched. From here the earlier one is given up, even if the new file
  // cannot be created.
  depacketizer_ = FileDepacketizer::create(path, request.overwrite());
  return replyWith(depacketizer_ ? proto::FILE_ERROR_SUCCESS : proto::FILE_ERROR_FILE_CREATE_ERROR);
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doPacketRequest(
    const proto::FilePacketRequest& request) {
  if (!packetizer_) {
    LOG(LS_WARNING) << "Unexpected file packet request";
    return replyWith(proto::FILE_ERROR_UNKNOWN);
  }

  std::unique_ptr<proto::FilePacket> packet = packetizer_->readNextPacket(request);
  // A read error ends the download. Further packet requests get FILE_ERROR_UNKNOWN until another
  // download is started.
  if (!packet) {
    packetizer_.reset();
    return replyWith(proto::FILE_ERROR_FILE_READ_ERROR);
  }

  // The flags are bits that may be combined, as in a file that fits in one packet. This must be
  // read before the packet is released to the reply.
  if (packet->flags() & proto::FilePacket::LAST_PACKET)
    packetizer_.reset();

  auto reply = replyWith(proto::FILE_ERROR_SUCCESS);
  // Hands the packet to the reply without copying its data.
  reply->set_allocated_packet(packet.release());
  return reply;
}

std::unique_ptr<proto::FileReply> FileWorker::Impl::doPacket(const proto::FilePacket& packet) {
  // Also the answer to packets that were still on their way when an earlier one failed and closed
  // the upload.
  if (!depacketizer_) {
    LOG(LS_WARNING) << "Unexpected file packet";
    return replyWith(proto::FILE_ERROR_UNKNOWN);
  }

  proto::FileError error = proto::FILE_ERROR_SUCCESS;
  // The upload is closed at the first failed write. If that packet is also the last one, the
  // second reset finds a null pointer and does nothing.
  if (!depacketizer_->writeNextPacket(packet)) {
    error = proto::FILE_ERROR_FILE_WRITE_ERROR;
    depacketizer_.reset();
  }

  // After a complete file this only releases it; after a cancelled one it deletes what arrived.
  if (packet.flags() & proto::FilePacket::LAST_PACKET)
    depacketizer_.reset();

  return replyWith(error);
}

// Impl must be owned by a shared pointer before doTask runs, because it takes shared_from_this for
// the job.
FileWorker::FileWorker(std::shared_ptr<base::TaskRunner> task_runner)
    : impl_(std::make_shared<Impl>(std::move(task_runner))) {}

// Gives up one reference to Impl; jobs already posted hold their own and still answer their tasks.
FileWorker::~FileWorker() = default;

void FileWorker::doTask(std::shared_ptr<FileTask> task) {
  impl_->doTask(std::move(task));
}

std::shared_ptr<base::TaskRunner> FileWorker::taskRunner() const {
  return impl_->taskRunner();
}

}  // namespace common
