#ifndef CLIENT_TEST_TWO_SIDED_FILE_CONSUMER_H
#define CLIENT_TEST_TWO_SIDED_FILE_CONSUMER_H

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "base/waitable_timer.h"
#include "common/file_task.h"
#include "common/file_task_consumer.h"
#include "common/file_worker.h"

namespace client::test {

// Executes file tasks for the removal and transfer tests as the session would: LOCAL tasks on a
// local worker, REMOTE ones on a second real worker that plays the host (its paths are local
// paths too). A hook may take a REMOTE task instead (hostile listings, errors, late or missing
// replies) and answer it with reply() whenever it likes. Every request is recorded.
class TwoSidedFileConsumer : public common::FileTaskConsumer {
 public:
  struct Record {
    common::FileTask::Target target;
    proto::FileRequest request;
  };
  // True when the hook took the task.
  using Hook = std::function<bool(const std::shared_ptr<common::FileTask>&)>;

  explicit TwoSidedFileConsumer(base::MessageLoop* loop)
      : loop_(loop), local_(loop->taskRunner()), remote_(loop->taskRunner()) {}

  void doTask(std::shared_ptr<common::FileTask> task) override {
    records.push_back({task->target(), task->request()});
    if (task->target() == common::FileTask::LOCAL) {
      local_.doTask(std::move(task));
      return;
    }
    if (hook && hook(task))
      return;
    remote_.doTask(std::move(task));
  }

  // Answers a task in a later turn of the loop, as a worker or the host would.
  void reply(std::shared_ptr<common::FileTask> task,
             proto::FileError error,
             std::function<void(proto::FileReply*)> fill = nullptr) {
    auto reply = std::make_shared<proto::FileReply>();
    reply->set_error(error);
    if (fill)
      fill(reply.get());
    loop_->taskRunner()->postTask(
        [task, reply] { task->setReply(std::make_unique<proto::FileReply>(*reply)); });
  }

  // Runs the loop until |done| holds or the deadline passes; returns |done|.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    bool timed_out = false;
    base::WaitableTimer watchdog(base::WaitableTimer::SINGLE_SHOT, loop_->taskRunner());
    watchdog.start(timeout, [&] {
      timed_out = true;
      loop_->quit();
    });
    base::WaitableTimer poll(base::WaitableTimer::REPEATED, loop_->taskRunner());
    poll.start(std::chrono::milliseconds(1), [&] {
      if (done())
        loop_->quit();
    });
    if (!done())
      loop_->run();
    (void)timed_out;
    return done();
  }

  // The requests of one kind, in the order they were made.
  std::vector<Record> recordsOf(proto::FileRequest::PayloadCase kind) const {
    std::vector<Record> selected;
    for (const Record& record : records) {
      if (record.request.payload_case() == kind)
        selected.push_back(record);
    }
    return selected;
  }

  Hook hook;
  std::vector<Record> records;

 private:
  base::MessageLoop* loop_;
  common::FileWorker local_;
  common::FileWorker remote_;
};

}  // namespace client::test

#endif  // CLIENT_TEST_TWO_SIDED_FILE_CONSUMER_H
