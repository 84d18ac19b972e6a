#ifndef CLIENT_FILE_REMOVER_H
#define CLIENT_FILE_REMOVER_H

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/file_task.h"
#include "common/file_task_producer.h"
#include "proto/file_list.h"

namespace common {
class FileTaskConsumerProxy;
class FileTaskFactory;
class FileTaskProducerProxy;
}  // namespace common

namespace client {

class FileRemoveQueueBuilder;

// Removes one entry of one side, and everything below it when it is a folder, one request at a
// time, with progress; stops at each error until the user answers with an action.
class FileRemover : public common::FileTaskProducer {
 public:
  struct Task {
    std::string name;
    std::string path;  // The folder that holds the entry.
    bool is_directory = false;
    int depth = 0;  // Folders between the requested item and the entry.
  };

  // The values of proto::client::RemoveTaskError::Action.
  enum Action : int32_t {
    ACTION_ASK = 0,
    ACTION_ABORT = 1,
    ACTION_SKIP = 2,
    ACTION_SKIP_ALL = 4,
  };

  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void onFileRemoveStarted() = 0;
    virtual void onFileRemoveFinished(common::FileTask::Target target) = 0;
    virtual void onFileRemoveError(common::FileTask::Target target,
                                   const std::string& path,
                                   proto::FileError error,
                                   uint32_t actions) = 0;
    virtual void onFileRemoveProgress(common::FileTask::Target target,
                                      const std::string& name,
                                      const std::string& path,
                                      int percent) = 0;
  };

  FileRemover(Delegate* delegate,
              std::shared_ptr<common::FileTaskConsumerProxy> consumer,
              common::FileTask::Target target);
  ~FileRemover() override;

  FileRemover(const FileRemover&) = delete;
  FileRemover& operator=(const FileRemover&) = delete;

  // |completion| destroys the remover; it is called once, as the remover's last act.
  void start(const std::deque<Task>& items, const std::function<void()>& completion);
  void stop();
  // The user's answer to the error that waits for one; any other answer is ignored with a
  // WARNING.
  void setAction(Action action);

 protected:
  // common::FileTaskProducer.
  void onTaskDone(std::shared_ptr<common::FileTask> task) override;

 private:
  void onQueueBuilt(FileRemoveQueueBuilder* builder,
                    proto::FileError error,
                    const std::optional<std::string>& path);
  void applyAction(Action action);
  void onError(const std::string& path, proto::FileError error, uint32_t actions);
  void doCurrentTask();
  void doNextTask();
  void finish();

  Delegate* delegate_;
  std::shared_ptr<common::FileTaskConsumerProxy> consumer_;
  std::shared_ptr<common::FileTaskProducerProxy> producer_;
  std::unique_ptr<common::FileTaskFactory> factory_;
  std::unique_ptr<FileRemoveQueueBuilder> builder_;
  std::deque<Task> tasks_;
  std::function<void()> completion_;
  Action action_ = ACTION_ASK;
  // An error was reported and no action has answered it yet.
  bool awaiting_action_ = false;
  uint64_t tasks_count_ = 0;
  common::FileTask::Target target_;
};

}  // namespace client

#endif  // CLIENT_FILE_REMOVER_H
