/*
 * Runs FileRemover against real temporary folders for the local side and a scripted table for the
 * remote side. The fixture is itself the delegate and writes each call as one line of text into
 * events_, so a test compares whole sequences of calls. Requests are recorded by the consumer,
 * which lets a test also check what was listed and removed, and in which order. Replies arrive
 * through the message loop, so a test starts a removal, waits for a number of events or for the
 * end, and then answers or checks.
 */
#include "client/file_remover.h"

#include <sys/stat.h>

#include <algorithm>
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

using Target = common::FileTask::Target;

// Owns the remover under test and outlives it. In the expected lines the number after the event's
// name is the side, 0 for LOCAL and 1 for REMOTE; an error line ends with the error code and the
// mask of allowed actions, so "9 7" is an access denial that offers abort, skip and skip all (1 +
// 2 + 4).
class FileRemoverTest : public testing::Test, public FileRemover::Delegate {
 protected:
  FileRemoverTest()
      : consumer_(&loop_), proxy_(std::make_shared<common::FileTaskConsumerProxy>(&consumer_)) {}
  // The consumer is a member and dies with the fixture, while the proxy is shared and may be held
  // longer.
  ~FileRemoverTest() override { proxy_->dettach(); }

  void onFileRemoveStarted() override { events_.push_back("started"); }
  void onFileRemoveFinished(Target target) override {
    events_.push_back("finished " + std::to_string(target));
  }
  void onFileRemoveError(Target target,
                         const std::string& path,
                         proto::FileError error,
                         uint32_t actions) override {
    events_.push_back("error " + std::to_string(target) + " " + path + " " + std::to_string(error) +
                      " " + std::to_string(actions));
  }
  void onFileRemoveProgress(Target target,
                            const std::string& name,
                            const std::string& path,
                            int percent) override {
    events_.push_back("progress " + std::to_string(target) + " " + name + " " + path + " " +
                      std::to_string(percent));
  }

  // Does not reset events_ or finished_. A test that starts a second removal has to clear
  // finished_ itself, or waitForFinish() returns at once on the old value.
  void start(Target target, const std::string& name, const std::string& path, bool is_directory) {
    remover_ = std::make_unique<FileRemover>(this, proxy_, target);
    remover_->start({{name, path, is_directory}}, [this] {
      // Destroys the remover while it is still inside finish(). The lambda can go on to set
      // finished_ because finish() moved it out of the remover into a local.
      remover_.reset();
      finished_ = true;
    });
  }

  // The count covers everything since events_ was last cleared, not just what comes after this
  // call.
  bool waitForEvents(size_t count) {
    return consumer_.runUntil([&] { return events_.size() >= count; });
  }
  bool waitForFinish() {
    return consumer_.runUntil([&] { return finished_; });
  }

  // Serves the host's side from a table: listings by path, and each removal's error.
  void scriptRemote(std::map<std::string, std::vector<std::pair<std::string, bool>>> listings,
                    std::map<std::string, proto::FileError> removals = {}) {
    // The tables are captured by value since the hook runs long after scriptRemote() has returned.
    // A folder missing from the listings is answered with PATH_NOT_FOUND, while a removal missing
    // from its table succeeds, so a test names only the refusals.
    consumer_.hook = [this, listings, removals](const std::shared_ptr<common::FileTask>& task) {
      const proto::FileRequest& request = task->request();
      if (request.has_file_list_request()) {
        const auto it = listings.find(request.file_list_request().path());
        if (it == listings.end()) {
          consumer_.reply(task, proto::FILE_ERROR_PATH_NOT_FOUND);
          return true;
        }
        consumer_.reply(task, proto::FILE_ERROR_SUCCESS, [&](proto::FileReply* reply) {
          for (const auto& [name, is_directory] : it->second) {
            proto::FileList::Item* item = reply->mutable_file_list()->add_item();
            item->set_name(name);
            item->set_is_directory(is_directory);
          }
        });
        return true;
      }
      const auto it = removals.find(request.remove_request().path());
      consumer_.reply(task, it == removals.end() ? proto::FILE_ERROR_SUCCESS : it->second);
      return true;
    };
  }

  // Gives the paths in the order of the requests, including removals that were refused.
  std::vector<std::string> removedPaths() const {
    std::vector<std::string> paths;
    for (const auto& record : consumer_.recordsOf(proto::FileRequest::kRemoveRequest))
      paths.push_back(record.request.remove_request().path());
    return paths;
  }

  // Members die in reverse order, so remover_ goes before the proxy, the consumer and the loop it
  // works through.
  base::MessageLoop loop_;
  test::TwoSidedFileConsumer consumer_;
  std::shared_ptr<common::FileTaskConsumerProxy> proxy_;
  std::unique_ptr<FileRemover> remover_;
  std::vector<std::string> events_;
  bool finished_ = false;
  test_support::TempDir dir_;
};

TEST_F(FileRemoverTest, SingleFile) {
  test_support::writeFile(dir_.file("a"), "x");
  start(common::FileTask::LOCAL, "a", dir_.path(), false);
  ASSERT_TRUE(waitForFinish());
  // A single entry gives (1 - 1) * 100 / 1 = 0, so the only progress line shows 0 percent.
  EXPECT_EQ(events_, (std::vector<std::string>{"started", "progress 0 a " + dir_.path() + " 0",
                                               "finished 0"}));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("a")));
}

TEST_F(FileRemoverTest, EntriesGoBeforeTheirFolder) {
  scriptRemote({{"/r/F", {{"a", false}, {"G", true}}}, {"/r/F/G", {{"b", false}}}});
  start(common::FileTask::REMOTE, "F", "/r", true);
  ASSERT_TRUE(waitForFinish());

  std::vector<std::string> listed;
  for (const auto& record : consumer_.recordsOf(proto::FileRequest::kFileListRequest))
    listed.push_back(record.request.file_list_request().path());
  EXPECT_EQ(listed, (std::vector<std::string>{"/r/F", "/r/F/G"}));
  // The reverse of the order in which the walk meets the entries: F, then a and G, then b. A
  // folder is therefore empty by the time its own removal is sent.
  EXPECT_EQ(removedPaths(), (std::vector<std::string>{"/r/F/G/b", "/r/F/G", "/r/F/a", "/r/F"}));
  EXPECT_EQ(events_,
            (std::vector<std::string>{"started", "progress 1 b /r/F/G 0", "progress 1 G /r/F 25",
                                      "progress 1 a /r/F 50", "progress 1 F /r 75", "finished 1"}));
}

TEST_F(FileRemoverTest, RemovesALocalTreeWithoutFollowingLinks) {
  test_support::TempDir outside;
  test_support::writeFile(outside.file("keep"), "precious");
  std::filesystem::create_directories(dir_.file("F/G"));
  test_support::writeFile(dir_.file("F/a"), "");
  test_support::writeFile(dir_.file("F/G/b"), "");
  // Two links to the same outside folder: one met during the walk, the other passed to the remover
  // directly. Following either would delete "keep".
  std::filesystem::create_directory_symlink(outside.path(), dir_.file("F/G/out"));
  std::filesystem::create_directory_symlink(outside.path(), dir_.file("link"));

  start(common::FileTask::LOCAL, "F", dir_.path(), true);
  ASSERT_TRUE(waitForFinish());
  EXPECT_FALSE(std::filesystem::exists(dir_.file("F")));
  EXPECT_EQ(events_.back(), "finished 0");

  // The link given as a folder to remove (the listing's flag follows links).
  finished_ = false;
  start(common::FileTask::LOCAL, "link", dir_.path(), true);
  ASSERT_TRUE(waitForFinish());
  // is_symlink() looks at the link itself; exists() would follow it to the outside folder, which
  // must still be there.
  EXPECT_FALSE(std::filesystem::is_symlink(dir_.file("link")));
  EXPECT_EQ(test_support::readFile(outside.file("keep")), "precious");
  // Records of both runs are checked: no listing may have been asked for the link inside G.
  for (const auto& record : consumer_.recordsOf(proto::FileRequest::kFileListRequest))
    EXPECT_EQ(record.request.file_list_request().path().find("out"), std::string::npos);
}

// A file's rights do not decide its removal, and they may be shared through a hard link with a
// file outside the tree: the removal leaves them alone.
TEST_F(FileRemoverTest, RightsOfFilesOutsideTheTreeStayAsTheyWere) {
  test_support::TempDir outside;
  test_support::writeFile(outside.file("keep"), "precious");
  // A hard link shares its mode with the other names of the file, so a chmod on F/hard or
  // F/G/deeper during the removal would show up on "keep".
  ASSERT_EQ(::chmod(outside.file("keep").c_str(), 0400), 0);
  std::filesystem::create_directories(dir_.file("F/G"));
  std::filesystem::create_hard_link(outside.file("keep"), dir_.file("F/hard"));
  std::filesystem::create_hard_link(outside.file("keep"), dir_.file("F/G/deeper"));
  test_support::writeFile(dir_.file("F/G/none"), "");
  // Mode 0 on the file itself is no obstacle: unlinking needs rights on the folder that holds the
  // name.
  ASSERT_EQ(::chmod(dir_.file("F/G/none").c_str(), 0), 0);

  start(common::FileTask::LOCAL, "F", dir_.path(), true);
  ASSERT_TRUE(waitForFinish());
  EXPECT_EQ(events_.back(), "finished 0");
  // rfind() with position 0 matches only at the start, so this counts the error lines and not
  // names that contain the word.
  EXPECT_EQ(std::count_if(events_.begin(), events_.end(),
                          [](const std::string& event) { return event.rfind("error", 0) == 0; }),
            0);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("F")));
  struct stat info;
  ASSERT_EQ(::stat(outside.file("keep").c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions to compare.
  EXPECT_EQ(info.st_mode & 07777, 0400u);
  // Three names pointed to the file before, "keep", "hard" and "deeper"; one left proves that both
  // links were removed.
  EXPECT_EQ(info.st_nlink, 1u);
  EXPECT_EQ(test_support::readFile(outside.file("keep")), "precious");
}

TEST_F(FileRemoverTest, ActionsAfterARefusedEntry) {
  // The queue runs backwards through the listing, c, b, a and then F, so the refusal of c is the
  // first one seen.
  const std::map<std::string, proto::FileError> refusals = {
      {"/r/F/a", proto::FILE_ERROR_ACCESS_DENIED},
      {"/r/F/b", proto::FILE_ERROR_PATH_NOT_FOUND},
      {"/r/F/c", proto::FILE_ERROR_ACCESS_DENIED}};
  const std::string first_error = "error 1 /r/F/a 9 7";
  const std::vector<std::pair<std::string, bool>> listing = {
      {"a", false}, {"b", false}, {"c", false}};

  // Skip: the next entry follows, and the next refusal asks again.
  scriptRemote({{"/r/F", listing}}, refusals);
  start(common::FileTask::REMOTE, "F", "/r", true);
  // Three events: started, progress for c, error for c. After the skip, progress and error for b
  // make five.
  ASSERT_TRUE(waitForEvents(3));
  EXPECT_EQ(events_.back(), "error 1 /r/F/c 9 7");
  remover_->setAction(FileRemover::ACTION_SKIP);
  ASSERT_TRUE(waitForEvents(5));
  EXPECT_EQ(events_.back(), "error 1 /r/F/b 5 7");
  // The refusal of b is skipped by this answer, and that of a by the remembered action: a shows
  // its progress line but no error line before F follows.
  remover_->setAction(FileRemover::ACTION_SKIP_ALL);
  ASSERT_TRUE(waitForFinish());
  EXPECT_EQ(events_[events_.size() - 3], "progress 1 a /r/F 50");
  EXPECT_EQ(events_[events_.size() - 2], "progress 1 F /r 75");
  EXPECT_EQ(events_.back(), "finished 1");

  // Abort: finished at once.
  events_.clear();
  finished_ = false;
  start(common::FileTask::REMOTE, "F", "/r", true);
  ASSERT_TRUE(waitForEvents(3));
  remover_->setAction(FileRemover::ACTION_ABORT);
  // Checked without waiting, because an abort runs finish() and the completion inside setAction().
  EXPECT_TRUE(finished_);
  EXPECT_EQ(events_.back(), "finished 1");

  // Other errors allow only an abort.
  events_.clear();
  finished_ = false;
  scriptRemote({}, {{"/r/x", proto::FILE_ERROR_DISK_NOT_READY}});
  start(common::FileTask::REMOTE, "x", "/r", false);
  ASSERT_TRUE(waitForEvents(3));
  EXPECT_EQ(events_.back(), "error 1 /r/x 14 1");
}

TEST_F(FileRemoverTest, FoldersThatCannotBeWalked) {
  // Created before the first case so that the warning checked at the end is recorded.
  test_support::StderrRecorder log;
  struct Case {
    std::map<std::string, std::vector<std::pair<std::string, bool>>> listings;
    std::string error;
  };
  std::map<std::string, std::vector<std::pair<std::string, bool>>> loop;
  std::string deep = "/r/F";
  // Builds 300 nested listings, more than the 256 levels after which the walk is expected to give
  // up, so the failure comes from the depth and not from a missing listing. The "." and ".."
  // entries must not be entered as folders.
  for (int i = 0; i < 300; ++i) {
    loop[deep] = {{"..", true}, {".", true}, {"D", true}};
    deep += "/D";
  }
  // The last case expects the path cut to 4 + 2 * 256 = 516 characters: "/r/F" has 4, and each of
  // the 256 levels adds the 2 of "/D". The name with a NUL needs its explicit length, as the
  // literal would otherwise end after "a".
  const std::vector<Case> cases = {
      {{}, "error 1 /r/F 5 1"},
      {{{"/r/F", {{"ok", false}, {"../evil", false}}}}, "error 1 /r/F 4 1"},
      {{{"/r/F", {{"/tmp/x", false}}}}, "error 1 /r/F 4 1"},
      {{{"/r/F", {{"a/b", true}}}}, "error 1 /r/F 4 1"},
      {{{"/r/F", {{std::string("a\0b", 3), false}}}}, "error 1 /r/F 4 1"},
      {loop, "error 1 " + deep.substr(0, 4 + 2 * 256) + " 4 1"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.error);
    events_.clear();
    // Without this, removedPaths() would also report requests of earlier cases.
    consumer_.records.clear();
    finished_ = false;
    scriptRemote(test.listings);
    start(common::FileTask::REMOTE, "F", "/r", true);
    // Two events, started and the error: a failed walk sends no removal and so no progress. The
    // harmless "ok" listed before "../evil" is not removed either.
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events_.back(), test.error);
    EXPECT_TRUE(removedPaths().empty());
    remover_->setAction(FileRemover::ACTION_ABORT);
    EXPECT_TRUE(finished_);
  }
  EXPECT_EQ(log.count("Invalid name in the listing of /r/F: \"a\\x00b\""), 1u);
}

TEST_F(FileRemoverTest, UnreadableLocalFolderIsAnError) {
  test_support::ScopedFileAccessChecks checks;
  // A process that bypasses permission checks could read the folder in spite of mode 0, and the
  // test would prove nothing.
  ASSERT_TRUE(checks.active());
  std::filesystem::create_directory(dir_.file("F"));
  test_support::writeFile(dir_.file("F/a"), "");
  ASSERT_EQ(::chmod(dir_.file("F").c_str(), 0), 0);
  start(common::FileTask::LOCAL, "F", dir_.path(), true);
  ASSERT_TRUE(waitForEvents(2));
  ::chmod(dir_.file("F").c_str(), 0700);
  EXPECT_EQ(events_.back(), "error 0 " + dir_.file("F") + " 9 1");
  EXPECT_TRUE(removedPaths().empty());
  // F has its rights back by now; with mode 0 the lookup of a file inside it could fail.
  EXPECT_TRUE(std::filesystem::exists(dir_.file("F/a")));
}

TEST_F(FileRemoverTest, StopWhileListingDropsTheLateReply) {
  std::shared_ptr<common::FileTask> held;
  // Keeps the request without replying, which freezes the removal in the middle of its first
  // listing.
  consumer_.hook = [&](const std::shared_ptr<common::FileTask>& task) {
    held = task;
    return true;
  };
  start(common::FileTask::REMOTE, "F", "/r", true);
  ASSERT_TRUE(consumer_.runUntil([&] { return held != nullptr; }));
  remover_->stop();
  EXPECT_TRUE(finished_);
  EXPECT_EQ(events_, (std::vector<std::string>{"started", "finished 1"}));

  consumer_.reply(held, proto::FILE_ERROR_SUCCESS);
  held.reset();
  // The condition is never true, so the loop simply runs for 50 ms and gives the late reply time
  // to be delivered.
  consumer_.runUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(events_.size(), 2u);
  EXPECT_TRUE(removedPaths().empty());
}

}  // namespace
}  // namespace client
