/*
 * Runs transfers between two temporary folders on a message loop, with the fixture as the delegate
 * that turns each callback into a line of events_. The consumer records the requests it gets, and
 * a test can set its hook to answer some itself. A test starts a transfer, runs the loop until it
 * finishes or enough errors have come, answers with setAction() or stop(), and then compares
 * events, requests and the files on disk. Events, errors and records pile up across transfers, so
 * a test that starts several clears what it is going to count.
 */
#include "client/file_transfer.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/message_loop/message_loop.h"
#include "client/test/two_sided_file_consumer.h"
#include "common/file_task_consumer_proxy.h"
#include "tests/support/file_access_checks.h"
#include "tests/support/stderr_recorder.h"
#include "tests/support/temp_dir.h"

namespace client {
namespace {

using namespace std::chrono_literals;
using Error = FileTransfer::Error;
using test_support::entriesIn;

// The period of 251 does not divide the packet size: the second packet, at offset 524288, begins
// with 524288 % 251 = 200 and not with 0. Packets that are swapped, repeated or dropped therefore
// change the content.
std::string patternOf(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>(i % 251);
  return data;
}

// The order of the members matters: consumer_ takes the address of loop_ and proxy_ that of
// consumer_, and transfer_ comes after all three, so a transfer still alive at the end of a test
// is destroyed before them.
class FileTransferTest : public testing::Test, public FileTransfer::Delegate {
 protected:
  FileTransferTest()
      : consumer_(&loop_), proxy_(std::make_shared<common::FileTaskConsumerProxy>(&consumer_)) {}
  // Runs before the members are destroyed. A transfer left waiting at an error, as at the end of
  // SourceFoldersThatCannotBeQueued, is thus destroyed with the proxy already detached from
  // consumer_.
  ~FileTransferTest() override { proxy_->dettach(); }

  void onTransferTaskStarted(const std::string& name,
                             const std::string& source,
                             const std::string& target,
                             bool is_directory) override {
    events_.push_back("started " + name + " " + source + " " + target + " " +
                      std::to_string(is_directory));
  }
  // Destroys the transfer from inside its own callback, which the delegate's contract allows, so
  // every test also covers that case. After this transfer_ is null until the next start().
  void onTransferTaskFinished() override {
    transfer_.reset();
    finished_ = true;
    events_.push_back("finished");
  }
  void onFolderTransfer(const std::string& name,
                        const std::string& source,
                        const std::string& target,
                        uint64_t total_size) override {
    events_.push_back("folder " + name + " " + source + " " + target + " " +
                      std::to_string(total_size));
  }
  void onFileTransfer(const std::string& name,
                      const std::string& source,
                      const std::string& target) override {
    events_.push_back("file " + name + " " + source + " " + target);
  }
  void onFileTransferProgress(uint64_t bytes, int percent) override {
    events_.push_back("progress " + std::to_string(bytes) + " " + std::to_string(percent));
    // Lets a test act in the middle of a file, between one packet and the next.
    if (on_progress_)
      on_progress_();
  }
  // The error is copied, so its fields can still be checked when the transfer is gone.
  void onFileTransferError(const Error& error) override {
    errors_.push_back(error);
    events_.push_back("error " + std::to_string(error.type()) + " " + std::to_string(error.code()) +
                      " " + error.path() + " " + std::to_string(error.availableActions()));
  }

  // |from| is the side that holds the item; its source folder is |source|.
  void start(FileTransfer::Type type,
             const std::string& source,
             const std::string& target,
             const std::string& name,
             bool is_directory,
             int64_t size) {
    // Only finished_ is reset here. Assigning transfer_ destroys a previous transfer that never
    // finished.
    finished_ = false;
    transfer_ = std::make_unique<FileTransfer>(this, loop_.taskRunner(), proxy_, type);
    transfer_->start(source, target, {{name, is_directory, size}});
  }

  // The default of 30 s leaves room for a transfer that ends only by its 5 s cancel timer.
  bool waitForFinish(std::chrono::milliseconds timeout = 30s) {
    return consumer_.runUntil([&] { return finished_; }, timeout);
  }
  // Counts from the last errors_.clear(), not from the last wait: the second question of a
  // transfer is awaited with 2.
  bool waitForErrors(size_t count) {
    return consumer_.runUntil([&] { return errors_.size() >= count; });
  }

  base::MessageLoop loop_;
  test::TwoSidedFileConsumer consumer_;
  std::shared_ptr<common::FileTaskConsumerProxy> proxy_;
  std::unique_ptr<FileTransfer> transfer_;
  std::vector<std::string> events_;
  std::vector<Error> errors_;
  std::function<void()> on_progress_;
  bool finished_ = false;
  test_support::TempDir local_;
  test_support::TempDir remote_;
};

TEST(FileTransferErrorTest, ActionsAndDefaultsByType) {
  // Indexed by Error::Type, each value a sum of Action bits. 7 is abort, skip and skip all (1 + 2
  // + 4); an existing file adds replace and replace all (8 + 16) for 31; OTHER leaves only abort.
  // QUEUE offers nothing, and its default is to abort.
  const uint32_t expected[] = {0, 7, 7, 7, 31, 7, 7, 1};
  for (int type = Error::QUEUE; type <= Error::OTHER; ++type) {
    const Error error(static_cast<Error::Type>(type), proto::FILE_ERROR_UNKNOWN, "");
    EXPECT_EQ(error.availableActions(), expected[type]) << type;
    EXPECT_EQ(error.defaultAction(),
              type == Error::QUEUE ? Error::ACTION_ABORT : Error::ACTION_ASK);
  }
  // A value outside the enum must fall back to aborting, not to asking.
  EXPECT_EQ(Error(static_cast<Error::Type>(9), proto::FILE_ERROR_UNKNOWN, "").defaultAction(),
            Error::ACTION_ABORT);
}

TEST_F(FileTransferTest, OneFileWithProgress) {
  const std::string content = patternOf(1500000);
  test_support::writeFile(local_.file("f"), content);
  start(FileTransfer::LOCAL_TO_REMOTE, local_.path(), remote_.path(), "f", false, 1500000);
  ASSERT_TRUE(waitForFinish());
  // Percentages are cut, not rounded: 524288 of 1500000 bytes is 34.95 %, shown as 34, and 1048576
  // is 69.9 %, shown as 69. The last packet carries the remaining 451424 bytes.
  EXPECT_EQ(events_, (std::vector<std::string>{
                         "started f " + local_.path() + " " + remote_.path() + " 0",
                         "file f " + local_.path() + " " + remote_.path(), "progress 524288 34",
                         "progress 1048576 69", "progress 1500000 100", "finished"}));
  EXPECT_EQ(test_support::readFile(remote_.file("f")), content);
}

TEST_F(FileTransferTest, EmptyFileHasNoProgress) {
  test_support::writeFile(remote_.file("e"), "");
  start(FileTransfer::REMOTE_TO_LOCAL, remote_.path(), local_.path(), "e", false, 0);
  ASSERT_TRUE(waitForFinish());
  // Started, file and finished; with no bytes to count there is no progress line, not even one of
  // 100 %.
  EXPECT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_.back(), "finished");
  EXPECT_EQ(test_support::readFile(local_.file("e")), "");
}

TEST_F(FileTransferTest, FolderBothWays) {
  for (const auto type : {FileTransfer::LOCAL_TO_REMOTE, FileTransfer::REMOTE_TO_LOCAL}) {
    SCOPED_TRACE(type);
    // Fresh folders for each direction, so that the second round cannot meet files left by the
    // first and stop at ALREADY_EXISTS.
    test_support::TempDir from;
    test_support::TempDir to;
    std::filesystem::create_directories(from.file("F/G"));
    test_support::writeFile(from.file("F/a"), "aaa");
    test_support::writeFile(from.file("F/G/b"), patternOf(600000));
    consumer_.records.clear();
    events_.clear();

    start(type, from.path(), to.path(), "F", true, 0);
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(test_support::readFile(to.file("F/a")), "aaa");
    EXPECT_EQ(test_support::readFile(to.file("F/G/b")), patternOf(600000));

    const common::FileTask::Target source =
        type == FileTransfer::LOCAL_TO_REMOTE ? common::FileTask::LOCAL : common::FileTask::REMOTE;
    const auto listings = consumer_.recordsOf(proto::FileRequest::kFileListRequest);
    // One listing per folder and none for files, F before G because G is known only from F's
    // reply.
    ASSERT_EQ(listings.size(), 2u);
    EXPECT_EQ(listings[0].request.file_list_request().path(), from.file("F"));
    EXPECT_EQ(listings[1].request.file_list_request().path(), from.file("F/G"));
    EXPECT_EQ(listings[0].target, source);

    // F first; then F's entries in listing order; G's contents after everything of F.
    std::vector<std::string> steps;
    for (const auto& record : consumer_.records) {
      if (record.request.has_create_directory_request())
        steps.push_back(record.request.create_directory_request().path());
      if (record.request.has_download_request())
        steps.push_back(record.request.download_request().path());
    }
    // The order in which a file system lists F's entries is not fixed, so a and G may come either
    // way round. In both orders F is created first and b is read last.
    const std::vector<std::string> expected_a_first = {to.file("F"), from.file("F/a"),
                                                       to.file("F/G"), from.file("F/G/b")};
    const std::vector<std::string> expected_g_first = {to.file("F"), to.file("F/G"),
                                                       from.file("F/a"), from.file("F/G/b")};
    EXPECT_TRUE(steps == expected_a_first || steps == expected_g_first);
    // The folder event comes right after the started one, once the queue is built and the total is
    // known. F itself adds the 0 passed to start().
    ASSERT_GE(events_.size(), 2u);
    EXPECT_EQ(events_[1], "folder F " + from.path() + " " + to.path() +
                              // 3 + 600000 bytes, and G's all-ones size wraps the sum by one.
                              " " + std::to_string(3 + 600000 - 1));
  }
}

TEST_F(FileTransferTest, ExistingTargets) {
  std::filesystem::create_directories(local_.file("F"));
  std::filesystem::create_directories(remote_.file("F"));
  for (const char* name : {"a", "b", "c"}) {
    test_support::writeFile(local_.file(std::string("F/") + name), std::string("new ") + name);
    test_support::writeFile(remote_.file(std::string("F/") + name), "old");
  }

  // Replace one, replace all the others without being asked.
  start(FileTransfer::LOCAL_TO_REMOTE, local_.path(), remote_.path(), "F", true, 0);
  ASSERT_TRUE(waitForErrors(1));
  EXPECT_EQ(errors_[0].type(), Error::ALREADY_EXISTS);
  EXPECT_EQ(errors_[0].code(), proto::FILE_ERROR_PATH_ALREADY_EXISTS);
  EXPECT_EQ(errors_[0].availableActions(), 31u);
  // A plain replace answers for one file only, so the next existing file asks again. The replace
  // all that follows is kept for the rest of the transfer: three files, two questions.
  transfer_->setAction(Error::ALREADY_EXISTS, Error::ACTION_REPLACE);
  ASSERT_TRUE(waitForErrors(2));
  transfer_->setAction(Error::ALREADY_EXISTS, Error::ACTION_REPLACE_ALL);
  ASSERT_TRUE(waitForFinish());
  EXPECT_EQ(errors_.size(), 2u);
  for (const char* name : {"a", "b", "c"})
    EXPECT_EQ(test_support::readFile(remote_.file(std::string("F/") + name)),
              std::string("new ") + name);

  // Skip one, skip all the others: nothing is touched, and the skipped files' open downloads
  // are closed without their answers reaching the next file.
  for (const char* name : {"a", "b", "c"})
    test_support::writeFile(remote_.file(std::string("F/") + name), "old");
  // The one file without a counterpart on the target. It must still be copied after skip all,
  // which concerns existing files only.
  test_support::writeFile(local_.file("F/d"), "new d");
  errors_.clear();
  consumer_.records.clear();
  // A new transfer knows nothing of the replace all given to the previous one, so it asks again.
  start(FileTransfer::LOCAL_TO_REMOTE, local_.path(), remote_.path(), "F", true, 0);
  ASSERT_TRUE(waitForErrors(1));
  transfer_->setAction(Error::ALREADY_EXISTS, Error::ACTION_SKIP);
  ASSERT_TRUE(waitForErrors(2));
  transfer_->setAction(Error::ALREADY_EXISTS, Error::ACTION_SKIP_ALL);
  ASSERT_TRUE(waitForFinish());
  EXPECT_EQ(errors_.size(), 2u);
  for (const char* name : {"a", "b", "c"})
    EXPECT_EQ(test_support::readFile(remote_.file(std::string("F/") + name)), "old");
  EXPECT_EQ(test_support::readFile(remote_.file("F/d")), "new d");
  // One CANCEL per skipped file, and no packet without data reached the target.
  size_t cancels = 0;
  // Each comparison adds 0 or 1. The third file is skipped without a question, yet its download
  // was open too and needs its own CANCEL.
  for (const auto& record : consumer_.recordsOf(proto::FileRequest::kPacketRequest))
    cancels += record.request.packet_request().flags() == proto::FilePacketRequest::CANCEL;
  EXPECT_EQ(cancels, 3u);
  // An empty packet is how an open upload gets closed. The skipped files' uploads were refused, so
  // there was none to close.
  for (const auto& record : consumer_.recordsOf(proto::FileRequest::kPacket))
    EXPECT_FALSE(record.request.packet().data().empty());
}

TEST_F(FileTransferTest, AnExistingFolderCountsAsCreated) {
  std::filesystem::create_directories(local_.file("F"));
  std::filesystem::create_directories(remote_.file("F"));
  test_support::writeFile(local_.file("F/a"), "a");
  start(FileTransfer::LOCAL_TO_REMOTE, local_.path(), remote_.path(), "F", true, 0);
  ASSERT_TRUE(waitForFinish());
  // Unlike an existing file, an existing folder raises no question: the transfer merges into it
  // and goes through without setAction().
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(test_support::readFile(remote_.file("F/a")), "a");
}

TEST_F(FileTransferTest, CancelPartWayThroughAFile) {
  // 3 MiB is six packets of 524288 bytes, so the first progress call, where stop() is made, leaves
  // most of the file unsent.
  test_support::writeFile(remote_.file("big"), patternOf(3 * 1024 * 1024));
  on_progress_ = [this] {
    on_progress_ = nullptr;
    transfer_->stop();
  };
  const auto started = std::chrono::steady_clock::now();
  start(FileTransfer::REMOTE_TO_LOCAL, remote_.path(), local_.path(), "big", false,
        3 * 1024 * 1024);
  ASSERT_TRUE(waitForFinish());
  // The reply to the packet in flight ends the transfer; the timer is there for when no reply
  // comes.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);  // Not the 5 s timer.
  EXPECT_EQ(entriesIn(local_.path()), 0u);
  // Finished after the second packet, the cancelled one.
  EXPECT_EQ(consumer_.recordsOf(proto::FileRequest::kPacket).size(), 2u);
}

TEST_F(FileTransferTest, ReplaceThenCancelKeepsTheOriginal) {
  test_support::writeFile(remote_.file("big"), patternOf(3 * 1024 * 1024));
  test_support::writeFile(local_.file("big"), "original");
  start(FileTransfer::REMOTE_TO_LOCAL, remote_.path(), local_.path(), "big", false,
        3 * 1024 * 1024);
  ASSERT_TRUE(waitForErrors(1));
  on_progress_ = [this] {
    on_progress_ = nullptr;
    transfer_->stop();
  };
  transfer_->setAction(Error::ALREADY_EXISTS, Error::ACTION_REPLACE);
  ASSERT_TRUE(waitForFinish());
  // At the time of the stop a first packet had already been accepted for the replacement. The old
  // content must survive that, and the single entry shows that no partial file stays beside it.
  EXPECT_EQ(test_support::readFile(local_.file("big")), "original");
  EXPECT_EQ(entriesIn(local_.path()), 1u);
}

TEST_F(FileTransferTest, StopDuringTheQueueFinishesAtOnce) {
  std::shared_ptr<common::FileTask> held;
  // Returning true takes the request away from the consumer; it stays unanswered until the test
  // replies, which keeps the queue unfinished.
  consumer_.hook = [&](const std::shared_ptr<common::FileTask>& task) {
    held = task;
    return true;
  };
  start(FileTransfer::REMOTE_TO_LOCAL, remote_.path(), local_.path(), "F", true, 0);
  ASSERT_TRUE(consumer_.runUntil([&] { return held != nullptr; }));
  transfer_->stop();
  // Checked without running the loop: while the queue is being built stop() has no file to close,
  // so it finishes before it returns.
  EXPECT_TRUE(finished_);
  // The listing's answer comes when the transfer and its builder are gone, and must have no
  // effect. The loop then runs for 50 ms to give it the chance, and the events remain just started
  // and finished.
  consumer_.reply(held, proto::FILE_ERROR_SUCCESS);
  held.reset();
  consumer_.runUntil([] { return false; }, 50ms);
  EXPECT_EQ(events_.size(), 2u);
  EXPECT_EQ(entriesIn(local_.path()), 0u);
}

// A read error after the target's upload was opened leaves a partial file there; whichever way
// the transfer then ends, the target is told to drop it.
TEST_F(FileTransferTest, EndingWithTheUploadOpenDeletesThePartialFile) {
  test_support::writeFile(remote_.file("big"), patternOf(3 * 1024 * 1024));
  int packet_requests = 0;
  consumer_.hook = [&](const std::shared_ptr<common::FileTask>& task) {
    // The counter moves for packet requests only, as the first condition short-circuits for the
    // others. The first packet goes through, so the target has a partial file; the second fails
    // with a read error; later ones are handled normally.
    if (!task->request().has_packet_request() || ++packet_requests != 2)
      return false;
    consumer_.reply(task, proto::FILE_ERROR_FILE_READ_ERROR);
    return true;
  };
  enum class End { kAbort, kSkip, kStopTimer };
  for (const End end : {End::kAbort, End::kSkip, End::kStopTimer}) {
    SCOPED_TRACE(static_cast<int>(end));
    packet_requests = 0;
    errors_.clear();
    start(FileTransfer::REMOTE_TO_LOCAL, remote_.path(), local_.path(), "big", false,
          3 * 1024 * 1024);
    ASSERT_TRUE(waitForErrors(1));
    EXPECT_EQ(errors_[0].type(), Error::READ_FILE);
    // The partial file is there before the transfer ends, otherwise the check for an empty folder
    // at the end would prove nothing.
    EXPECT_EQ(entriesIn(local_.path()), 1u);
    const auto stopped = std::chrono::steady_clock::now();
    if (end == End::kAbort)
      transfer_->setAction(Error::READ_FILE, Error::ACTION_ABORT);
    if (end == End::kSkip)
      transfer_->setAction(Error::READ_FILE, Error::ACTION_SKIP);
    if (end == End::kStopTimer)
      transfer_->stop();
    ASSERT_TRUE(waitForFinish());
    // At an error no request is in flight, so stop() has no reply to wait for and the 5 s timer
    // has to end the transfer.
    if (end == End::kStopTimer) {
      const auto waited = std::chrono::steady_clock::now() - stopped;
      EXPECT_GE(waited, 5s);
      EXPECT_LT(waited, 5500ms);
    }
    // The transfer may report its end before the target has handled the closing packet, so the
    // loop runs on until the file is gone.
    ASSERT_TRUE(consumer_.runUntil([&] { return entriesIn(local_.path()) == 0; }));
  }
}

TEST_F(FileTransferTest, SourceFoldersThatCannotBeQueued) {
  test_support::StderrRecorder log;
  auto listing = [](std::vector<std::pair<std::string, bool>> entries) {
    // Captures the entries by value, since the function that fills the reply is called after
    // listing() has returned.
    return [entries](proto::FileReply* reply) {
      for (const auto& [name, is_directory] : entries) {
        proto::FileList::Item* item = reply->mutable_file_list()->add_item();
        item->set_name(name);
        item->set_is_directory(is_directory);
        item->set_size(1);
      }
    };
  };
  struct Case {
    std::vector<std::pair<std::string, bool>> entries;
    proto::FileError error;
  };
  // The names climb out of the folder, are absolute, hold a separator or are empty. In the second
  // case a good entry comes first, and must not save the listing.
  const std::vector<Case> cases = {
      {{{"../evil", false}}, proto::FILE_ERROR_INVALID_PATH_NAME},
      {{{"ok", false}, {"/tmp/x", false}}, proto::FILE_ERROR_INVALID_PATH_NAME},
      {{{"a/b", true}}, proto::FILE_ERROR_INVALID_PATH_NAME},
      {{{"", false}}, proto::FILE_ERROR_INVALID_PATH_NAME},
      // Every folder holds itself and its parent, and one more folder: capped at 256 levels.
      {{{"..", true}, {".", true}, {"D", true}}, proto::FILE_ERROR_INVALID_PATH_NAME},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.entries.back().first);
    int listings = 0;
    // Every listing request gets the same answer, whatever its path, so /r need not exist.
    consumer_.hook = [&](const std::shared_ptr<common::FileTask>& task) {
      ++listings;
      consumer_.reply(task, proto::FILE_ERROR_SUCCESS, listing(test.entries));
      return true;
    };
    errors_.clear();
    start(FileTransfer::REMOTE_TO_LOCAL, "/r", local_.path(), "F", true, 0);
    ASSERT_TRUE(waitForErrors(1));
    EXPECT_EQ(errors_[0].type(), Error::QUEUE);
    EXPECT_EQ(errors_[0].code(), test.error);
    EXPECT_EQ(errors_[0].availableActions(), 0u);
    if (test.entries.size() == 3) {
      // F is at depth 0 and the nested D folders at depths 1 to 256, which makes 257 listings. The
      // last of them names a D at depth 257, which is refused. The dot entries are skipped, or the
      // walk would fail or branch earlier.
      EXPECT_EQ(listings, 257);
    } else {
      // The other cases fail at the first listing, so the path is that of the requested folder.
      EXPECT_EQ(errors_[0].path(), "/r/F");
    }
    // Abort is accepted although the error offers no action at all, and it finishes the transfer
    // before setAction() returns.
    transfer_->setAction(Error::QUEUE, Error::ACTION_ABORT);
    EXPECT_TRUE(finished_);
    // Nothing may be created on the target before the whole queue has been built.
    EXPECT_EQ(entriesIn(local_.path()), 0u);
  }
  EXPECT_EQ(log.count("Invalid name in the listing of /r/F: \"../evil\""), 1u);

  // A requested name that would leave the chosen folder, and a missing source folder.
  errors_.clear();
  consumer_.hook = nullptr;
  // The target side is local here and its joined path leaves the chosen folder, so the request
  // fails before any listing is sent. The missing folder below, by contrast, fails through the
  // listing's reply.
  start(FileTransfer::REMOTE_TO_LOCAL, remote_.path(), local_.path(), "..", true, 0);
  ASSERT_TRUE(waitForErrors(1));
  EXPECT_EQ(errors_[0].type(), Error::QUEUE);
  EXPECT_EQ(errors_[0].code(), proto::FILE_ERROR_INVALID_PATH_NAME);
  transfer_->stop();
  errors_.clear();
  start(FileTransfer::REMOTE_TO_LOCAL, remote_.path(), local_.path(), "missing", true, 0);
  ASSERT_TRUE(waitForErrors(1));
  EXPECT_EQ(errors_[0].type(), Error::QUEUE);
  EXPECT_EQ(errors_[0].code(), proto::FILE_ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(errors_[0].path(), remote_.file("missing"));
}

TEST_F(FileTransferTest, LocalFolderCyclesAndUnreadableFolders) {
  std::filesystem::create_directories(local_.file("F/G"));
  test_support::writeFile(local_.file("F/G/b"), "b");
  // The link leads back to F, so following it would give F/G/up/G/up and so on without end.
  std::filesystem::create_directory_symlink(local_.file("F"), local_.file("F/G/up"));
  {
    test_support::StderrRecorder log;
    start(FileTransfer::LOCAL_TO_REMOTE, local_.path(), remote_.path(), "F", true, 0);
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(log.count("Folder visited already, skipped: " + local_.file("F/G/up")), 1u);
  }
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(test_support::readFile(remote_.file("F/G/b")), "b");
  // A skipped folder is left out of the queue altogether, so not even an empty one is created on
  // the target.
  EXPECT_FALSE(std::filesystem::exists(remote_.file("F/G/up")));

  test_support::ScopedFileAccessChecks checks;
  // Root can list a folder of mode 0, so the rest makes sense only while access checks apply to
  // this process.
  ASSERT_TRUE(checks.active());
  ASSERT_EQ(::chmod(local_.file("F/G").c_str(), 0), 0);
  start(FileTransfer::LOCAL_TO_REMOTE, local_.path(), remote_.path(), "F", true, 0);
  // F can be listed but G cannot, and one unreadable folder fails the whole queue. The mode is
  // restored before the checks so that the folder can be read and emptied again, whatever they
  // find.
  ASSERT_TRUE(waitForErrors(1));
  ::chmod(local_.file("F/G").c_str(), 0700);
  EXPECT_EQ(errors_[0].type(), Error::QUEUE);
  EXPECT_EQ(errors_[0].code(), proto::FILE_ERROR_ACCESS_DENIED);
  EXPECT_EQ(errors_[0].path(), local_.file("F/G"));
}

}  // namespace
}  // namespace client
