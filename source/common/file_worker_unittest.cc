/*
 * Drives a FileWorker with real files in a temporary folder and a message loop on the test's own
 * thread. The fixture is the producer of its tasks: run posts one, turns the loop until onTaskDone
 * quits it and returns the reply. Tests then compare error codes, reply content and what is left
 * on disk. Packet tests depend on the order of their calls, since the worker keeps its open files
 * between tasks.
 */
#include "common/file_worker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <map>
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_task_runner.h"
#include "base/task_runner.h"
#include "base/test/scoped_environment_variable.h"
#include "base/waitable_timer.h"
#include "common/file_task.h"
#include "common/file_task_factory.h"
#include "common/file_task_producer_proxy.h"
#include "tests/support/file_access_checks.h"
#include "tests/support/stderr_recorder.h"
#include "tests/support/temp_dir.h"

namespace common {
namespace {

using namespace std::chrono_literals;

// The size the worker is expected to report for a folder.
constexpr uint64_t kAllOnes = ~uint64_t{0};

// The members depend on their order: the worker needs the loop's runner and the factory needs the
// proxy, so loop_ and proxy_ are declared first and destroyed after them.
class FileWorkerTest : public testing::Test, public FileTaskProducer {
 protected:
  FileWorkerTest()
      : proxy_(std::make_shared<FileTaskProducerProxy>(this)),
        factory_(proxy_, FileTask::LOCAL),
        worker_(loop_.taskRunner()) {}
  // The base class and members are still there, but a late reply must not reach a fixture that is
  // being destroyed.
  ~FileWorkerTest() override { proxy_->dettach(); }

  void onTaskDone(std::shared_ptr<FileTask> task) override {
    // Keeping the task also keeps its reply alive, so the references returned by run stay valid
    // for the rest of the test even when the caller passed a temporary.
    done_.push_back(task);
    loop_.quit();
  }

  // Runs the task on the worker and returns its reply once the loop has delivered it.
  const proto::FileReply& run(std::shared_ptr<FileTask> task) {
    const size_t before = done_.size();
    worker_.doTask(task);
    // The worker must not answer from within doTask, as producers rely on getting control back
    // first.
    EXPECT_EQ(done_.size(), before) << "answered inside doTask";
    // If the reply never comes, the loop is stopped after 30 seconds and the count below fails,
    // rather than the test hanging.
    base::WaitableTimer watchdog(base::WaitableTimer::SINGLE_SHOT, loop_.taskRunner());
    watchdog.start(30s, [this] { loop_.quit(); });
    loop_.run();
    // Exactly one more: neither a lost reply nor one delivered twice passes.
    EXPECT_EQ(done_.size(), before + 1);
    return task->reply();
  }

  proto::FileError errorOf(std::shared_ptr<FileTask> task) { return run(task).error(); }

  // The size defaults to 0 for packets in which the test does not announce a file size.
  proto::FilePacket packetOf(uint32_t flags, const std::string& data, uint64_t size = 0) {
    proto::FilePacket packet;
    packet.set_flags(flags);
    packet.set_data(data);
    packet.set_file_size(size);
    return packet;
  }

  base::MessageLoop loop_;
  std::shared_ptr<FileTaskProducerProxy> proxy_;
  FileTaskFactory factory_;
  FileWorker worker_;
  std::vector<std::shared_ptr<FileTask>> done_;
  test_support::TempDir dir_;
};

TEST_F(FileWorkerTest, DriveListHasRootDesktopAndHome) {
  // Both variables are set for this scope, so the result does not depend on the account that runs
  // the test.
  base::test::ScopedEnvironmentVariable home("HOME", dir_.path());
  // This folder is not created, which shows that the worker lists it without looking for it on
  // disk.
  base::test::ScopedEnvironmentVariable desktop("XDG_DESKTOP_DIR", dir_.file("Desk"));
  const proto::FileReply& reply = run(factory_.driveList());
  EXPECT_EQ(reply.error(), proto::FILE_ERROR_SUCCESS);
  // Checked with ASSERT because the indexed reads below need three items.
  ASSERT_EQ(reply.drive_list().item_size(), 3);
  const auto& items = reply.drive_list().item();
  EXPECT_EQ(items[0].type(), proto::DriveList::Item::TYPE_ROOT_DIRECTORY);
  EXPECT_EQ(items[0].path(), "/");
  EXPECT_EQ(items[1].type(), proto::DriveList::Item::TYPE_DESKTOP_FOLDER);
  EXPECT_EQ(items[1].path(), dir_.file("Desk"));
  EXPECT_EQ(items[2].type(), proto::DriveList::Item::TYPE_HOME_FOLDER);
  EXPECT_EQ(items[2].path(), dir_.path());
  for (const auto& item : items) {
    EXPECT_EQ(item.total_space(), -1);
    EXPECT_EQ(item.free_space(), -1);
    EXPECT_EQ(item.name(), "");
  }
}

TEST_F(FileWorkerTest, ListsAFolder) {
  test_support::writeFile(dir_.file("a"), "12345");
  std::filesystem::create_directory(dir_.file("G"));
  // A link to a folder, which should be listed as a folder.
  std::filesystem::create_directory_symlink(dir_.file("G"), dir_.file("to_G"));
  test_support::writeFile(dir_.file(".hidden"), "");
  const auto mtime = std::filesystem::last_write_time(dir_.file("a"));
  // The file clock may count from another epoch than the system clock, so the time is converted
  // before it is cut to whole seconds.
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::file_clock::to_sys(mtime).time_since_epoch())
                              .count();

  const proto::FileReply& reply = run(factory_.fileList(dir_.path()));
  EXPECT_EQ(reply.error(), proto::FILE_ERROR_SUCCESS);
  // Folder entries come in no fixed order, so they are looked up by name.
  std::map<std::string, proto::FileList::Item> items;
  for (const auto& item : reply.file_list().item())
    items[item.name()] = item;
  // The three plain names and the hidden file; the entries for the folder itself and its parent
  // are not listed.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items["a"].size(), 5u);
  EXPECT_FALSE(items["a"].is_directory());
  EXPECT_EQ(items["a"].modification_time(), seconds);
  EXPECT_EQ(items["G"].size(), kAllOnes);
  EXPECT_TRUE(items["G"].is_directory());
  EXPECT_TRUE(items["to_G"].is_directory());
  EXPECT_EQ(items[".hidden"].size(), 0u);

  // The replies above remain valid during further runs, since their tasks are kept in done_.
  const proto::FileReply& root = run(factory_.fileList("/"));
  EXPECT_EQ(root.error(), proto::FILE_ERROR_SUCCESS);
  EXPECT_GT(root.file_list().item_size(), 0);

  const proto::FileReply& file = run(factory_.fileList(dir_.file("a")));
  EXPECT_EQ(file.error(), proto::FILE_ERROR_INVALID_PATH_NAME);
  // A refusal carries no list at all, unlike the reply for an empty folder.
  EXPECT_FALSE(file.has_file_list());
  const proto::FileReply& missing = run(factory_.fileList(dir_.file("missing")));
  EXPECT_EQ(missing.error(), proto::FILE_ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(missing.has_file_list());
}

TEST_F(FileWorkerTest, UnreadableFolderIsNotAnEmptyOne) {
  test_support::ScopedFileAccessChecks checks;
  // Mode 0 shows nothing in a process that bypasses permission checks, so the test stops unless
  // the helper is active.
  ASSERT_TRUE(checks.active());
  std::filesystem::create_directory(dir_.file("locked"));
  test_support::writeFile(dir_.file("locked/inside"), "");
  // The parent stays searchable, so the worker can still see that this is a folder and fails only
  // when it reads the entries. The mode is put back before the checks, which leaves a folder that
  // can be cleaned up.
  ASSERT_EQ(::chmod(dir_.file("locked").c_str(), 0), 0);
  const proto::FileReply& reply = run(factory_.fileList(dir_.file("locked")));
  ::chmod(dir_.file("locked").c_str(), 0700);
  EXPECT_EQ(reply.error(), proto::FILE_ERROR_ACCESS_DENIED);
  EXPECT_EQ(reply.file_list().item_size(), 0);
}

TEST_F(FileWorkerTest, CreateRenameAndRemove) {
  test_support::writeFile(dir_.file("file"), "x");
  std::filesystem::create_directory(dir_.file("full"));
  test_support::writeFile(dir_.file("full/inside"), "");
  // Reads as missing when followed, but is a name in use all the same.
  std::filesystem::create_symlink(dir_.file("nowhere"), dir_.file("dangling"));
  // One step of the sequence: a task and the error code its reply must have.
  struct Case {
    std::shared_ptr<FileTask> task;
    proto::FileError error;
  };
  // The tasks are built up front but run in order, and later ones rely on earlier ones: the first
  // creates "new", the second is refused because of it, and the one before the last removes it.
  // Refused renames leave "file" in place for the one that succeeds.
  const Case cases[] = {
      {factory_.createDirectory(dir_.file("new")), proto::FILE_ERROR_SUCCESS},
      {factory_.createDirectory(dir_.file("new")), proto::FILE_ERROR_PATH_ALREADY_EXISTS},
      {factory_.createDirectory(dir_.file("no/parent")), proto::FILE_ERROR_ACCESS_DENIED},
      {factory_.rename(dir_.file("file"), dir_.file("file")), proto::FILE_ERROR_SUCCESS},
      {factory_.rename(dir_.file("file"), dir_.file("new")), proto::FILE_ERROR_PATH_ALREADY_EXISTS},
      {factory_.rename(dir_.file("missing"), dir_.file("x")), proto::FILE_ERROR_PATH_NOT_FOUND},
      {factory_.rename(dir_.file("file"), dir_.file("dangling")),
       proto::FILE_ERROR_PATH_ALREADY_EXISTS},
      {factory_.rename(dir_.file("file"), dir_.file("renamed")), proto::FILE_ERROR_SUCCESS},
      {factory_.remove(dir_.file("full")), proto::FILE_ERROR_ACCESS_DENIED},
      {factory_.remove(dir_.file("missing")), proto::FILE_ERROR_PATH_NOT_FOUND},
      {factory_.remove(dir_.file("renamed")), proto::FILE_ERROR_SUCCESS},
      {factory_.remove(dir_.file("new")), proto::FILE_ERROR_SUCCESS},
      {factory_.makeTask(std::make_unique<proto::FileRequest>()),
       proto::FILE_ERROR_INVALID_REQUEST},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(errorOf(cases[i].task), cases[i].error);
  }
  // The refused removal of "full" must not have touched its content.
  EXPECT_TRUE(std::filesystem::exists(dir_.file("full/inside")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("renamed")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("new")));
  // The link is still a link, so the refused rename did not replace it.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.file("dangling")));
}

TEST_F(FileWorkerTest, RemovalNeverFollowsALinkAndRestoresRightsOnFailure) {
  test_support::TempDir outside;
  test_support::writeFile(outside.file("keep"), "");
  // With 0500 the target lacks an owner right, so a worker that followed the link would raise it
  // to 0700 and the mode check below would notice.
  ASSERT_EQ(::chmod(outside.path().c_str(), 0500), 0);
  std::filesystem::create_directory_symlink(outside.path(), dir_.file("link"));
  std::filesystem::create_symlink(dir_.file("nowhere"), dir_.file("dangling"));

  EXPECT_EQ(errorOf(factory_.remove(dir_.file("link"))), proto::FILE_ERROR_SUCCESS);
  // Its target does not exist, yet the link itself is there and can be removed.
  EXPECT_EQ(errorOf(factory_.remove(dir_.file("dangling"))), proto::FILE_ERROR_SUCCESS);
  EXPECT_FALSE(std::filesystem::is_symlink(dir_.file("link")));
  EXPECT_FALSE(std::filesystem::is_symlink(dir_.file("dangling")));
  EXPECT_TRUE(std::filesystem::exists(outside.file("keep")));
  struct stat info;
  ASSERT_EQ(::stat(outside.path().c_str(), &info), 0);
  // The mask drops the file type, leaving the permission bits to compare.
  EXPECT_EQ(info.st_mode & 07777, 0500u);

  // A folder that stays (not empty) keeps the rights it had.
  std::filesystem::create_directory(dir_.file("full"));
  test_support::writeFile(dir_.file("full/inside"), "");
  // The worker raises this to 0700, fails because the folder is not empty and has to set 0500
  // again.
  ASSERT_EQ(::chmod(dir_.file("full").c_str(), 0500), 0);
  EXPECT_EQ(errorOf(factory_.remove(dir_.file("full"))), proto::FILE_ERROR_ACCESS_DENIED);
  ASSERT_EQ(::stat(dir_.file("full").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0500u);
  ::chmod(dir_.file("full").c_str(), 0700);
  ::chmod(outside.path().c_str(), 0700);
}

TEST_F(FileWorkerTest, DownloadAndUploadThroughPackets) {
  test_support::writeFile(dir_.file("source"), "hello");
  // Opening a fifo could block until another process opens the other end; the worker has to refuse
  // it in both directions.
  ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  test_support::writeFile(dir_.file("existing"), "old");

  {
    test_support::StderrRecorder log;
    // No download or upload has been started yet, so both kinds of packet are unexpected.
    EXPECT_EQ(errorOf(factory_.packetRequest(0)), proto::FILE_ERROR_UNKNOWN);
    EXPECT_EQ(errorOf(factory_.packet(packetOf(3, "x", 1))), proto::FILE_ERROR_UNKNOWN);
    EXPECT_EQ(log.count("Unexpected file packet request"), 1u);
    // The line end tells this message from the one about a packet request, which begins with the
    // same words and would otherwise be counted too.
    EXPECT_EQ(log.count("Unexpected file packet\n"), 1u);
  }
  EXPECT_EQ(errorOf(factory_.download(dir_.file("missing"))), proto::FILE_ERROR_FILE_OPEN_ERROR);
  EXPECT_EQ(errorOf(factory_.download(dir_.file("fifo"))), proto::FILE_ERROR_FILE_OPEN_ERROR);
  EXPECT_EQ(errorOf(factory_.download(dir_.path())), proto::FILE_ERROR_FILE_OPEN_ERROR);
  // Nothing was left open by the refused downloads.
  {
    test_support::StderrRecorder log;
    EXPECT_EQ(errorOf(factory_.packetRequest(0)), proto::FILE_ERROR_UNKNOWN);
    EXPECT_EQ(log.count("Unexpected file packet request"), 1u);
  }
  EXPECT_EQ(errorOf(factory_.upload(dir_.file("existing"), false)),
            proto::FILE_ERROR_PATH_ALREADY_EXISTS);
  // A refused upload must leave the old content as it was.
  EXPECT_EQ(test_support::readFile(dir_.file("existing")), "old");
  EXPECT_EQ(errorOf(factory_.upload(dir_.file("fifo"), true)), proto::FILE_ERROR_FILE_CREATE_ERROR);
  EXPECT_EQ(errorOf(factory_.upload(dir_.file("no/parent"), false)),
            proto::FILE_ERROR_FILE_CREATE_ERROR);

  // The download and the upload are open side by side, and the packet read from one is written to
  // the other.
  EXPECT_EQ(errorOf(factory_.download(dir_.file("source"))), proto::FILE_ERROR_SUCCESS);
  EXPECT_EQ(errorOf(factory_.upload(dir_.file("existing"), true)), proto::FILE_ERROR_SUCCESS);
  const proto::FileReply& packet = run(factory_.packetRequest(0));
  ASSERT_EQ(packet.error(), proto::FILE_ERROR_SUCCESS);
  // The five bytes fit into a single packet, which is therefore both the first and the last.
  EXPECT_EQ(packet.packet().flags(), 3u);
  // The packet is used from the reply directly; done_ keeps the task that owns it.
  EXPECT_EQ(errorOf(factory_.packet(packet.packet())), proto::FILE_ERROR_SUCCESS);
  EXPECT_EQ(test_support::readFile(dir_.file("existing")), "hello");

  // Both files were closed by their last packet.
  {
    test_support::StderrRecorder log;
    // An unknown error here means the worker no longer has the file open, as an open one would
    // have given a packet or a read error.
    EXPECT_EQ(errorOf(factory_.packetRequest(0)), proto::FILE_ERROR_UNKNOWN);
    EXPECT_EQ(errorOf(factory_.packet(packetOf(2, ""))), proto::FILE_ERROR_UNKNOWN);
    EXPECT_EQ(log.count("Unexpected file packet request"), 1u);
  }

  // A write error ends the upload and deletes what it wrote.
  EXPECT_EQ(errorOf(factory_.upload(dir_.file("partial"), false)), proto::FILE_ERROR_SUCCESS);
  // Announces 10 bytes and brings 3, so the upload stays open and waits for more.
  EXPECT_EQ(errorOf(factory_.packet(packetOf(1, "abc", 10))), proto::FILE_ERROR_SUCCESS);
  // With 7 bytes still due, a packet without data or flags is refused.
  EXPECT_EQ(errorOf(factory_.packet(packetOf(0, ""))), proto::FILE_ERROR_FILE_WRITE_ERROR);
  // Closing the unfinished upload removes the three bytes already written along with the file.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("partial")));
}

TEST_F(FileWorkerTest, JobsPostedBeforeTheWorkerGoesStillComplete) {
  // A worker of its own, since the fixture's cannot be destroyed in the middle of a test.
  auto worker = std::make_unique<FileWorker>(loop_.taskRunner());
  std::shared_ptr<FileTask> task = factory_.driveList();
  worker->doTask(task);
  // The loop has not run yet, so the job is still queued and holds the last reference to the
  // worker's state.
  worker.reset();
  base::WaitableTimer watchdog(base::WaitableTimer::SINGLE_SHOT, loop_.taskRunner());
  watchdog.start(30s, [this] { loop_.quit(); });
  loop_.run();
  // The job ran and reached the producer once, without the worker that posted it.
  ASSERT_EQ(done_.size(), 1u);
  EXPECT_EQ(task->reply().error(), proto::FILE_ERROR_SUCCESS);
}

}  // namespace
}  // namespace common
