// Listings of the host's folders, each parsed from a record of the input, as the answers to the
// listing requests of a transfer queue builder (the host's side is the source, this computer the
// target) and of a removal queue builder on the host's side. Whatever the names, every queued
// local path stays inside the folder the user chose, and each queued name is one component.

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/file_list_checks.h"
#include "client/file_remove_queue_builder.h"
#include "client/file_remover.h"
#include "client/file_transfer.h"
#include "client/file_transfer_queue_builder.h"
#include "common/file_task.h"
#include "common/file_task_consumer.h"
#include "common/file_task_consumer_proxy.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/record_reader.h"
#include "fuzz/silence_logging.h"
#include "proto/file_transfer.h"

namespace {

constexpr char kRemoteFolder[] = "/host/shared";
constexpr char kLocalFolder[] = "/nonexistent-wvn-fuzz/chosen";

// Holds the builder's listing requests until the loop answers them, so that answers do not nest.
class PendingTasks : public common::FileTaskConsumer {
 public:
  void doTask(std::shared_ptr<common::FileTask> task) override {
    FUZZ_CHECK(task->request().has_file_list_request());
    FUZZ_CHECK(task->target() == common::FileTask::REMOTE);
    tasks.push_back(std::move(task));
  }
  std::deque<std::shared_ptr<common::FileTask>> tasks;
};

// Answers each request with the next listing of the input, and an error once they are used up.
void answerAll(PendingTasks* pending, fuzz::RecordReader* reader) {
  while (!pending->tasks.empty()) {
    std::shared_ptr<common::FileTask> task = std::move(pending->tasks.front());
    pending->tasks.pop_front();
    auto reply = std::make_unique<proto::FileReply>();
    if (reader->empty() || !reply->ParseFromString(reader->takeRecord()))
      reply->set_error(proto::FILE_ERROR_UNKNOWN);
    task->setReply(std::move(reply));
  }
}

bool isOneComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void runTransfer(fuzz::RecordReader* reader, const std::string& name, bool is_directory) {
  PendingTasks pending;
  auto proxy = std::make_shared<common::FileTaskConsumerProxy>(&pending);
  bool finished = false;
  proto::FileError result = proto::FILE_ERROR_UNKNOWN;
  {
    client::FileTransferQueueBuilder builder(proxy, common::FileTask::REMOTE);
    builder.start(kRemoteFolder, kLocalFolder, {{name, is_directory, 0}},
                  [&](proto::FileError error, const std::optional<std::string>&) {
                    finished = true;
                    result = error;
                  });
    answerAll(&pending, reader);
    FUZZ_CHECK(finished);
    const std::deque<client::FileTransfer::Task> queue = builder.takeQueue();
    if (result != proto::FILE_ERROR_SUCCESS)
      FUZZ_CHECK(queue.empty());
    for (const client::FileTransfer::Task& task : queue) {
      FUZZ_CHECK(client::isInsideFolder(kLocalFolder, task.target_path));
      FUZZ_CHECK(task.depth == 0 || isOneComponent(task.name));
      FUZZ_CHECK(task.depth <= client::kMaxRemoteFolderDepth + 1);
    }
  }
  proxy->dettach();
}

void runRemoval(fuzz::RecordReader* reader, const std::string& name, bool is_directory) {
  PendingTasks pending;
  auto proxy = std::make_shared<common::FileTaskConsumerProxy>(&pending);
  bool finished = false;
  proto::FileError result = proto::FILE_ERROR_UNKNOWN;
  {
    client::FileRemoveQueueBuilder builder(proxy, common::FileTask::REMOTE);
    builder.start({{name, kRemoteFolder, is_directory, 0}},
                  [&](proto::FileError error, const std::optional<std::string>&) {
                    finished = true;
                    result = error;
                  });
    answerAll(&pending, reader);
    FUZZ_CHECK(finished);
    const std::deque<client::FileRemover::Task> queue = builder.takeQueue();
    if (result != proto::FILE_ERROR_SUCCESS)
      FUZZ_CHECK(queue.empty());
    for (const client::FileRemover::Task& task : queue) {
      FUZZ_CHECK(task.depth == 0 || isOneComponent(task.name));
      FUZZ_CHECK(task.depth <= client::kMaxRemoteFolderDepth + 1);
      // Every entry lies below the folder of the requested item.
      FUZZ_CHECK(task.path.rfind(kRemoteFolder, 0) == 0);
    }
  }
  proxy->dettach();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RecordReader reader(data, size);
  const uint8_t choice = reader.takeByte();
  // The item that the user picked from a listing of the host's folder.
  const std::string name = "picked";
  if (choice & 1)
    runRemoval(&reader, name, (choice & 2) == 0);
  else
    runTransfer(&reader, name, (choice & 2) == 0);
  return 0;
}
