/*
 * Abstract interface that passes file manager commands to whatever carries them out, so the caller
 * need not know the implementation. The target given with each call picks the side it is meant
 * for. The methods return nothing, so an outcome has to reach the caller by another way.
 */
#ifndef CLIENT_FILE_CONTROL_H
#define CLIENT_FILE_CONTROL_H

#include "proto/file_manager_ipc.h"

namespace client {

// The file manager commands of the desktop application, each for one side.
class FileControl {
 public:
  // Virtual, so that an implementation can be deleted through this interface.
  virtual ~FileControl() = default;

  virtual void driveList(proto::client::FileTaskTarget target) = 0;
  virtual void fileList(proto::client::FileTaskTarget target,
                        const proto::FileListRequest& request) = 0;
  virtual void createDirectory(proto::client::FileTaskTarget target,
                               const proto::CreateDirectoryRequest& request) = 0;
  virtual void rename(proto::client::FileTaskTarget target,
                      const proto::client::RenameTaskRequest& request) = 0;
  virtual void remove(proto::client::FileTaskTarget target,
                      const proto::client::RemoveTaskRequest& request) = 0;
  virtual void transfer(proto::client::FileTaskTarget target,
                        const proto::client::TransferTaskRequest& request) = 0;
};

}  // namespace client

#endif  // CLIENT_FILE_CONTROL_H
