/*
 * Tests file coordination and the file system helpers against real queues, threads and files. The
 * coordination tests register presenters, run accesses and compare what the presenters noted with
 * what the reader or writer saw. The registry is shared by the whole process, so each of these
 * tests unregisters its presenters before it ends.
 */
#include "common/platform/file_coordinator.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/platform/file_system.h"
#include "common/platform/operation_queue.h"

namespace common::platform {
namespace {

// A presenter that notes when it is asked and whether anyone else was inside at the time.
class NotingPresenter : public FilePresenter {
 public:
  // The log and its mutex are borrowed and must outlive the presenter; the tests declare them
  // first, so they are destroyed last.
  NotingPresenter(std::string path, std::vector<std::string>* log, std::mutex* lock)
      : path_(std::move(path)), log_(log), lock_(lock) {}

  std::string presentedItemPath() const override { return path_; }
  OperationQueue* presentedItemOperationQueue() override { return &queue_; }
  void relinquishPresentedItemToReader(Relinquished done) override {
    note("reader " + path_ + (queue_.isCurrent() ? " on its queue" : " elsewhere"));
    done();
  }
  void relinquishPresentedItemToWriter(Relinquished done) override {
    note("writer " + path_);
    done();
  }

  // Shared by all instances, so that it catches overlaps between different presenters and not just
  // within one.
  static std::atomic<int> inside;

 private:
  void note(const std::string& text) {
    EXPECT_EQ(++inside, 1) << "two presenters asked at once";
    {
      std::lock_guard lock(*lock_);
      log_->push_back(text);
    }
    // Staying inside for a moment gives a second presenter, if asked at the same time, the chance
    // to raise the count to 2. The log's mutex is already released, so it cannot hide such an
    // overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --inside;
  }

  const std::string path_;
  std::vector<std::string>* log_;
  std::mutex* lock_;
  // Declared last, so it is destroyed before the members that its operations use.
  OperationQueue queue_;
};

std::atomic<int> NotingPresenter::inside = 0;

TEST(FileCoordinatorTest, ReadersWaitForThePresentersAtOrBelowTheirPath) {
  std::vector<std::string> log;
  std::mutex lock;
  std::vector<std::shared_ptr<NotingPresenter>> presenters;
  // "/d2/c" and "/dx" begin with the text "/d" but do not lie below it, so a read of "/d" must ask
  // only the first two.
  for (const char* path : {"/d/a", "/d/sub/b", "/d2/c", "/dx"}) {
    presenters.push_back(std::make_shared<NotingPresenter>(path, &log, &lock));
    FileCoordinator::addFilePresenter(presenters.back());
  }
  // Idle presenters cost no threads.
  for (const auto& presenter : presenters)
    EXPECT_FALSE(presenter->presentedItemOperationQueue()->started());

  std::string read;
  FileCoordinator::coordinateReading("/d", [&](const std::string& path) {
    std::lock_guard guard(lock);
    // Checked inside the reader, which shows that both presenters had answered before it ran and
    // not merely by the time the call returned.
    EXPECT_EQ(log.size(), 2u);
    read = path;
  });
  EXPECT_EQ(read, "/d");
  EXPECT_EQ(log,
            (std::vector<std::string>{"reader /d/a on its queue", "reader /d/sub/b on its queue"}));

  // Here the path equals the presenter's own, and the request takes the writer's route.
  FileCoordinator::coordinateWriting("/d2/c", [](const std::string&) {});
  EXPECT_EQ(log.back(), "writer /d2/c");

  // The vector still owns this presenter, so the empty log below can only come from the
  // unregistration, not from an expired weak pointer.
  FileCoordinator::removeFilePresenter(presenters[0].get());
  log.clear();
  FileCoordinator::coordinateReading("/d/a", [](const std::string&) {});
  EXPECT_TRUE(log.empty());
  for (const auto& presenter : presenters)
    FileCoordinator::removeFilePresenter(presenter.get());
}

TEST(FileCoordinatorTest, AReaderGoesOnAtOnceWhenAPresenterQueueCannotStart) {
  std::vector<std::string> log;
  std::mutex lock;
  auto presenter = std::make_shared<NotingPresenter>("/q/a", &log, &lock);
  FileCoordinator::addFilePresenter(presenter);
  bool read = false;
  // With thread starts failing the operation is never run, as the empty log shows. Its promise is
  // abandoned, and that wakes the waiting reader.
  OperationQueue::failThreadStartsForTesting(true);
  FileCoordinator::coordinateReading("/q", [&](const std::string&) { read = true; });
  OperationQueue::failThreadStartsForTesting(false);
  EXPECT_TRUE(read);
  EXPECT_TRUE(log.empty());

  // The presenter is asked again by the next reader.
  FileCoordinator::coordinateReading("/q", [](const std::string&) {});
  EXPECT_EQ(log, std::vector<std::string>{"reader /q/a on its queue"});
  FileCoordinator::removeFilePresenter(presenter.get());
}

// Its last owner may be the operation on its own queue: the presenter and its queue then end on
// the queue's thread, which finishes alone.
class LastOwnedByItsQueue : public FilePresenter {
 public:
  std::string presentedItemPath() const override { return "/gone/soon"; }
  OperationQueue* presentedItemOperationQueue() override { return &queue_; }
  void relinquishPresentedItemToReader(Relinquished done) override {
    // Tells the test that the operation is running, then holds it there until the test has given
    // up its own reference. The flags are static because the test no longer has a presenter to
    // reach them through.
    entered = true;
    while (!released)
      std::this_thread::yield();
    done();
  }
  void relinquishPresentedItemToWriter(Relinquished done) override { done(); }

  static std::atomic<bool> entered;
  static std::atomic<bool> released;

 private:
  OperationQueue queue_;
};

std::atomic<bool> LastOwnedByItsQueue::entered = false;
std::atomic<bool> LastOwnedByItsQueue::released = false;

TEST(FileCoordinatorTest, APresenterMayEndOnItsOwnQueue) {
  auto presenter = std::make_shared<LastOwnedByItsQueue>();
  std::weak_ptr<LastOwnedByItsQueue> weak = presenter;
  FileCoordinator::addFilePresenter(presenter);
  // The read needs a thread of its own, since it blocks until the presenter answers and the test
  // must act meanwhile.
  std::thread reader(
      [] { FileCoordinator::coordinateReading("/gone", [](const std::string&) {}); });
  while (!LastOwnedByItsQueue::entered)
    std::this_thread::yield();
  FileCoordinator::removeFilePresenter(presenter.get());
  presenter.reset();
  // Unregistered and dropped by the test, the presenter is still alive because the running
  // operation holds it.
  EXPECT_FALSE(weak.expired());
  LastOwnedByItsQueue::released = true;
  reader.join();
  // The reader can finish before the queue's thread has destroyed the operation, so the end of the
  // presenter has to be waited for.
  while (!weak.expired())
    std::this_thread::yield();
}

TEST(FileSystemTest, NewItemsAreNeverMadeOverExistingOnes) {
  // The random part of the name keeps parallel or repeated runs apart.
  const std::string base = temporaryDirectory() + "/wvn_fs_" + uuidString();
  ASSERT_TRUE(createDirectoryExclusive(base, 0700));
  EXPECT_FALSE(createDirectoryExclusive(base, 0700));
  ASSERT_EQ(::symlink("/etc/passwd", (base + "/link").c_str()), 0);
  // Exclusive creation must fail on a dangling link too. Following it would create "nowhere",
  // which the check further down rules out.
  ASSERT_EQ(::symlink((base + "/nowhere").c_str(), (base + "/dangling").c_str()), 0);
  EXPECT_FALSE(createEmptyFileExclusive(base + "/link", 0600));
  EXPECT_FALSE(createEmptyFileExclusive(base + "/dangling", 0600));
  EXPECT_FALSE(itemExists(base + "/nowhere"));
  // A link in the middle of the path is refused, while the real folders made by the first call
  // below are accepted by the second.
  EXPECT_FALSE(createDirectoriesBelow(base, "link/x", 0700));
  EXPECT_TRUE(createDirectoriesBelow(base, "a/b/c", 0700));
  EXPECT_TRUE(createDirectoriesBelow(base, "a/b", 0700));
  EXPECT_TRUE(createEmptyFileExclusive(base + "/a/b/f", 0600));
  EXPECT_FALSE(createEmptyFileExclusive(base + "/a/b/f", 0600));
  EXPECT_TRUE(removeTree(base));
  EXPECT_FALSE(itemExists(base));
  // Removing the tree must take away the link and leave its target alone.
  EXPECT_TRUE(itemExists("/etc/passwd"));
}

TEST(FileSystemTest, UuidTextAndRandomNumbers) {
  const std::string uuid = uuidString();
  ASSERT_EQ(uuid.size(), 36u);
  for (size_t i = 0; i < uuid.size(); ++i) {
    // The dashes split 32 hex digits into groups of 8, 4, 4, 4 and 12, which makes 36 characters.
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(uuid[i], '-');
    else
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(uuid[i])) && !std::islower(uuid[i]))
          << uuid;
  }
  EXPECT_EQ(uuid[14], '4');
  EXPECT_NE(uuidString(), uuid);
  std::vector<int> seen(10, 0);
  for (int i = 0; i < 1000; ++i) {
    const uint32_t n = randomUniform(10);
    // Has to be an ASSERT: it stops the test before an index outside the vector is used.
    ASSERT_LT(n, 10u);
    ++seen[n];
  }
  // The chance that a given number never turns up in 1000 fair draws is 0.9 to the power of 1000,
  // which is negligible.
  for (int count : seen)
    EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace common::platform
