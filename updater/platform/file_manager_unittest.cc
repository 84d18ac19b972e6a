/*
 * Runs the file manager against a small bundle in a temporary folder and compares trees before and
 * after as maps of text. The bundle mixes the cases that are easy to lose in a copy: unusual
 * modes, a read-only folder, links to a file and a folder, and a link to nothing. The tests cover
 * copying, refusal and cleanup on failure, the exchange within one file system, and the detour
 * through a sibling copy when the replacement lies on another.
 */
#include "updater/platform/file_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/temp_dir.h"

namespace com::quorvex::native::platform {
namespace {

namespace fs = std::filesystem;
using test_support::readFile;
using test_support::writeFile;

// Every entry under `folder`: kind, permission bits, and a file's content or a link's target.
std::map<std::string, std::string> describe(const std::string& folder) {
  // Keys are relative to `folder`, so trees under different roots can compare equal. The fixture
  // gives, for example, "Contents/private" -> "file 0600 secret" and "Contents/Current" -> "link
  // MacOS". Times are not part of the text.
  std::map<std::string, std::string> entries;
  // The iterator does not enter linked folders by default, so a link to a folder stays a single
  // entry.
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string text;
    if (S_ISLNK(st.st_mode)) {
      // Appended: GCC 12 warns falsely (-Wrestrict) on "link " + a temporary string.
      text = "link ";
      text += fs::read_symlink(it->path()).string();
    } else {
      char mode[16];
      std::snprintf(mode, sizeof(mode), "%04o", st.st_mode & 07777);
      text = std::string(S_ISDIR(st.st_mode) ? "folder " : "file ") + mode +
             (S_ISREG(st.st_mode) ? " " + readFile(it->path().string()) : "");
    }
    entries[it->path().lexically_relative(folder).string()] = text;
  }
  return entries;
}

// A rename keeps the inode number and a copy gets a new one, which lets a test tell an exchange
// from a rewrite.
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_ino;
}

class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = dir_.file("Trevalin.app");
    fs::create_directories(app_ + "/Contents/MacOS");
    fs::create_directories(app_ + "/Contents/Sealed");
    writeFile(app_ + "/Contents/MacOS/Trevalin", "#!/bin/sh\n");
    ::chmod((app_ + "/Contents/MacOS/Trevalin").c_str(), 0750);
    writeFile(app_ + "/Contents/private", "secret");
    ::chmod((app_ + "/Contents/private").c_str(), 0600);
    // The file goes in before the folder becomes 0555, since an ordinary user could not add it
    // afterwards. The copy and the removal both have to cope with this mode.
    writeFile(app_ + "/Contents/Sealed/inside", "sealed");
    ::chmod((app_ + "/Contents/Sealed").c_str(), 0555);
    fs::create_directory_symlink("MacOS", app_ + "/Contents/Current");
    fs::create_symlink("Contents/MacOS/Trevalin", app_ + "/Trevalin");
    // The target does not exist, so code that followed this link would fail on it.
    fs::create_symlink("/nowhere/at/all", app_ + "/dangling");
  }

  test_support::TempDir dir_;
  std::string app_;
  std::unique_ptr<FileManager> manager_ = FileManager::create();
};

TEST_F(FileManagerTest, CopyKeepsLinksModesAndTimes) {
  // Five hours back, so that a copy stamped with the current time would not match.
  const fs::file_time_type time =
      fs::last_write_time(app_ + "/Contents/private") - std::chrono::hours(5);
  fs::last_write_time(app_ + "/Contents/private", time);
  std::string error;
  ASSERT_TRUE(manager_->copyItem(app_, dir_.file("copy.app"), &error)) << error;
  EXPECT_EQ(describe(dir_.file("copy.app")), describe(app_));
  EXPECT_EQ(fs::last_write_time(dir_.file("copy.app/Contents/private")), time);
}

TEST_F(FileManagerTest, CopyOntoSomethingThatExistsFailsAndLeavesIt) {
  fs::create_directory(dir_.file("earlier"));
  writeFile(dir_.file("earlier/keep"), "earlier run");
  std::string error;
  EXPECT_FALSE(manager_->copyItem(app_, dir_.file("earlier"), &error));
  // The ending is strerror's text for EEXIST, which the existence check supplies itself.
  EXPECT_EQ(error, "Cannot copy to " + dir_.file("earlier") + ": File exists");
  EXPECT_EQ(readFile(dir_.file("earlier/keep")), "earlier run");
}

TEST_F(FileManagerTest, AFailedCopyLeavesNothingBehind) {
  // A FIFO is neither link, file nor folder, so copyTree stops at it after the top folder has been
  // created, and copyItem must clear that away.
  ASSERT_EQ(::mkfifo((app_ + "/Contents/pipe").c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(manager_->copyItem(app_, dir_.file("copy.app"), &error));
  EXPECT_NE(error.find(app_ + "/Contents/pipe"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir_.file("copy.app")));
  error.clear();
  // Here lstat on the source fails before anything is created, and a reason must still be given.
  EXPECT_FALSE(manager_->copyItem(dir_.file("missing"), dir_.file("copy.app"), &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(FileManagerTest, ReplaceExchangesTheItemsInOneStep) {
  std::string error;
  ASSERT_TRUE(manager_->copyItem(app_, dir_.file("copy.app"), &error)) << error;
  // Makes the two trees differ, so that the comparison after the exchange can tell which one is in
  // place.
  writeFile(dir_.file("copy.app/Contents/private"), "new");
  const std::map<std::string, std::string> copy = describe(dir_.file("copy.app"));
  const ino_t copy_inode = inodeOf(dir_.file("copy.app"));

  ASSERT_TRUE(manager_->replaceItem(app_, dir_.file("copy.app"), &error)) << error;

  // The same inode under the bundle's name shows that the copied folder itself moved there.
  EXPECT_EQ(inodeOf(app_), copy_inode);
  EXPECT_EQ(describe(app_), copy);
  EXPECT_FALSE(fs::exists(dir_.file("copy.app"))) << "the old tree is gone, read-only folder too";

  // The exchange fails with ENOENT, not EXDEV, so no sibling copy is tried and the bundle stays as
  // it was.
  EXPECT_FALSE(manager_->replaceItem(app_, dir_.file("missing.app"), &error));
  EXPECT_EQ(describe(app_), copy);
}

TEST_F(FileManagerTest, ReplaceFromAnotherFileSystem) {
  char pattern[] = "/dev/shm/wvn_test_XXXXXX";
  if (!::mkdtemp(pattern)) {
    GTEST_SKIP() << "no /dev/shm";
  }
  const std::string shm = pattern;
  struct stat a {};
  struct stat b {};
  ::stat(shm.c_str(), &a);
  ::stat(dir_.path().c_str(), &b);
  // Equal device numbers would mean a plain exchange, and the EXDEV path would go untested.
  if (a.st_dev == b.st_dev) {
    fs::remove_all(shm);
    GTEST_SKIP() << "/dev/shm is the same file system";
  }
  std::string error;
  ASSERT_TRUE(manager_->copyItem(app_, shm + "/Trevalin.app", &error)) << error;
  writeFile(shm + "/Trevalin.app/Contents/private", "from elsewhere");
  const std::map<std::string, std::string> copy = describe(shm + "/Trevalin.app");

  // The result is kept and checked with EXPECT, so that a failure still reaches the removal of the
  // shared-memory folder at the end.
  const bool replaced = manager_->replaceItem(app_, shm + "/Trevalin.app", &error);

  EXPECT_TRUE(replaced) << error;
  EXPECT_EQ(describe(app_), copy);
  EXPECT_FALSE(fs::exists(shm + "/Trevalin.app"));
  // Lists hidden names too, so a sibling copy left beside the bundle would show up here.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    beside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"Trevalin.app"});
  fs::remove_all(shm);
}

}  // namespace
}  // namespace com::quorvex::native::platform
