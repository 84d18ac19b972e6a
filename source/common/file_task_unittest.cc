/*
 * Tests the way of a task from the factory through the proxies and back, without a worker or a
 * message loop. The recording classes stand at the two ends and keep what reaches them, so the
 * tests can count deliveries before and after dettach. Replies are set by hand.
 */
#include "common/file_task.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_task_consumer_proxy.h"
#include "common/file_task_factory.h"
#include "common/file_task_producer_proxy.h"

namespace common {
namespace {

// Keeps the tasks it gets back, so their number and identity can be checked later.
class RecordingProducer : public FileTaskProducer {
 public:
  void onTaskDone(std::shared_ptr<FileTask> task) override { done.push_back(std::move(task)); }
  std::vector<std::shared_ptr<FileTask>> done;
};

// Stores tasks without answering them, which is enough to count what the proxy lets through.
class RecordingConsumer : public FileTaskConsumer {
 public:
  void doTask(std::shared_ptr<FileTask> task) override { tasks.push_back(std::move(task)); }
  std::vector<std::shared_ptr<FileTask>> tasks;
};

TEST(FileTaskFactoryTest, EachOperationBuildsExactlyItsRequest) {
  // A proxy without a producer will do, since these tasks are inspected but not answered.
  auto producer = std::make_shared<FileTaskProducerProxy>(nullptr);
  FileTaskFactory factory(producer, FileTask::REMOTE);

  // Shared by the two packet overloads below, which must build the same request from it.
  proto::FilePacket packet;
  packet.set_flags(proto::FilePacket::FIRST_PACKET);
  packet.set_file_size(3);
  packet.set_data("abc");

  // Fills a fresh request by hand and serializes it. Comparing whole messages as bytes also
  // catches a member that the factory set in excess, which a check of single fields would miss.
  auto expected = [](auto fill) {
    proto::FileRequest request;
    fill(&request);
    return request.SerializeAsString();
  };
  struct Case {
    std::shared_ptr<FileTask> task;
    std::string bytes;
  };
  // The literal byte strings carry an explicit length of 4, so their size does not depend on where
  // a terminator is found.
  const std::vector<Case> cases = {
      {factory.driveList(), std::string("\x0a\x02\x08\x01", 4)},
      {factory.fileList("/a"),
       expected([](proto::FileRequest* r) { r->mutable_file_list_request()->set_path("/a"); })},
      {factory.createDirectory("/b"), expected([](proto::FileRequest* r) {
         r->mutable_create_directory_request()->set_path("/b");
       })},
      {factory.rename("/c", "/d"), expected([](proto::FileRequest* r) {
         r->mutable_rename_request()->set_old_name("/c");
         r->mutable_rename_request()->set_new_name("/d");
       })},
      {factory.remove("/e"),
       expected([](proto::FileRequest* r) { r->mutable_remove_request()->set_path("/e"); })},
      {factory.download("/f"),
       expected([](proto::FileRequest* r) { r->mutable_download_request()->set_path("/f"); })},
      {factory.upload("/g", true), expected([](proto::FileRequest* r) {
         r->mutable_upload_request()->set_path("/g");
         r->mutable_upload_request()->set_overwrite(true);
       })},
      {factory.packetRequest(proto::FilePacketRequest::CANCEL), std::string("\x42\x02\x08\x01", 4)},
      {factory.packet(packet),
       expected([&](proto::FileRequest* r) { *r->mutable_packet() = packet; })},
      {factory.packet(std::make_unique<proto::FilePacket>(packet)),
       expected([&](proto::FileRequest* r) { *r->mutable_packet() = packet; })},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // Adds the index to a failure message, as the expectations are the same lines for all cases.
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].task->request().SerializeAsString(), cases[i].bytes);
    EXPECT_EQ(cases[i].task->target(), FileTask::REMOTE);
  }
}

TEST(FileTaskTest, ReplyBeforeSetReplyIsEmpty) {
  FileTaskFactory factory(std::make_shared<FileTaskProducerProxy>(nullptr), FileTask::LOCAL);
  std::shared_ptr<FileTask> task = factory.driveList();
  // With no reply stored, reply() returns the default instance rather than dereferencing null.
  EXPECT_EQ(task->reply().error(), proto::FILE_ERROR_UNKNOWN);
  EXPECT_FALSE(task->reply().has_drive_list());
  EXPECT_FALSE(task->reply().has_file_list());
  EXPECT_FALSE(task->reply().has_packet());
}

TEST(FileTaskTest, SetReplyReachesTheProducerUntilItsProxyIsDetached) {
  RecordingProducer producer;
  auto proxy = std::make_shared<FileTaskProducerProxy>(&producer);
  FileTaskFactory factory(proxy, FileTask::LOCAL);

  std::shared_ptr<FileTask> first = factory.remove("/x");
  auto reply = std::make_unique<proto::FileReply>();
  reply->set_error(proto::FILE_ERROR_PATH_NOT_FOUND);
  first->setReply(std::move(reply));
  ASSERT_EQ(producer.done.size(), 1u);
  // The producer gets the very same object, not a copy, so it can match answers to the tasks it
  // made.
  EXPECT_EQ(producer.done[0], first);
  EXPECT_EQ(first->reply().error(), proto::FILE_ERROR_PATH_NOT_FOUND);

  // In flight while the producer goes: the reply is dropped, the task still holds it.
  std::shared_ptr<FileTask> second = factory.remove("/y");
  // The factory and the task still hold the proxy; only its way to the producer is cut.
  proxy->dettach();
  auto late = std::make_unique<proto::FileReply>();
  late->set_error(proto::FILE_ERROR_SUCCESS);
  second->setReply(std::move(late));
  // Still the one entry from the first task.
  EXPECT_EQ(producer.done.size(), 1u);
  EXPECT_EQ(second->reply().error(), proto::FILE_ERROR_SUCCESS);
}

TEST(FileTaskTest, ProducerMayDropTheLastReferenceInsideSetReply) {
  struct DroppingProducer : FileTaskProducer {
    void onTaskDone(std::shared_ptr<FileTask> task) override {
      // Two references are left at this point, held and the parameter. Resetting both destroys the
      // task while its setReply is still on the call stack, so setReply must not touch a member
      // after the producer returns.
      EXPECT_EQ(task, held);
      held.reset();
      task.reset();
    }
    std::shared_ptr<FileTask> held;
  } producer;
  // The factory keeps its own reference to the proxy, which therefore survives the task although
  // it is in the middle of forwarding the call.
  FileTaskFactory factory(std::make_shared<FileTaskProducerProxy>(&producer), FileTask::LOCAL);
  producer.held = factory.driveList();
  // A raw pointer, because a shared one here would keep the task alive and defeat the test.
  FileTask* raw = producer.held.get();
  raw->setReply(std::make_unique<proto::FileReply>());  // ASan: no use after free.
  EXPECT_EQ(producer.held, nullptr);
}

TEST(FileTaskConsumerProxyTest, ForwardsUntilDetached) {
  RecordingConsumer consumer;
  auto proxy = std::make_shared<FileTaskConsumerProxy>(&consumer);
  FileTaskFactory factory(std::make_shared<FileTaskProducerProxy>(nullptr), FileTask::LOCAL);
  proxy->doTask(factory.driveList());
  proxy->dettach();
  // Dropped by the detached proxy, which leaves the consumer with the first task alone.
  proxy->doTask(factory.driveList());
  EXPECT_EQ(consumer.tasks.size(), 1u);
}

}  // namespace
}  // namespace common
