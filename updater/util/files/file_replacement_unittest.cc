/*
 * Tests replaceFileWithCopy on real files: the tests lay out files, folders and links in a
 * temporary folder, make the call, then check contents, mode bits and the names left in the
 * folder. The fixture fixes the umask and supplies the common source "new" and the folder "app",
 * so expected modes are exact numbers. Listing a folder with namesIn shows that no temporary file
 * stays behind, after success as well as after failure.
 */
#include "updater/util/files/file_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace com::quorvex::updater::util::files {
namespace {

namespace fs = std::filesystem;
using test_support::namesIn;
using test_support::readFile;
using test_support::writeFile;

// Keeps the set-user-ID, set-group-ID and sticky bits along with the permissions, so 04711 can be
// compared whole. stat follows links, so a link gives its target's mode.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class FileReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The umask belongs to the whole process, so TearDown has to put it back. With 027, a file
    // created as 0666 ends up as 0640.
    saved_umask_ = ::umask(027);
    writeFile(dir_.file("new"), "new content");
    ::chmod(dir_.file("new").c_str(), 0644);
    fs::create_directory(dir_.file("app"));
  }
  void TearDown() override { ::umask(saved_umask_); }

  test_support::TempDir dir_;
  mode_t saved_umask_ = 0;
};

TEST_F(FileReplacementTest, TheReplacedFileKeepsItsModeAndItsOtherNamesTheOldContent) {
  const std::string target = dir_.file("app/program");
  writeFile(target, "old content that is longer");
  ::chmod(target.c_str(), 0750);
  // A second name for the same inode: a rename over the target leaves it on the old content, while
  // writing into the file would change both names.
  fs::create_hard_link(target, dir_.file("second-name"));

  ASSERT_TRUE(replaceFileWithCopy(dir_.file("new"), target, ""));

  EXPECT_EQ(readFile(target), "new content");
  EXPECT_EQ(modeOf(target), 0750u);
  EXPECT_EQ(readFile(dir_.file("second-name")), "old content that is longer")
      << "the old file was replaced, not written into";
  EXPECT_EQ(namesIn(dir_.file("app")), std::vector<std::string>{"program"});
}

TEST_F(FileReplacementTest, ModesOfNewFilesAndOfAModeSource) {
  ASSERT_TRUE(replaceFileWithCopy(dir_.file("new"), dir_.file("app/a/b/fresh"), ""));
  EXPECT_EQ(modeOf(dir_.file("app/a/b/fresh")), 0640u) << "0666 less the umask";
  // 0700 shares no bits with the umask 027, so the folders keep the mode they are created with.
  EXPECT_EQ(modeOf(dir_.file("app/a")), 0700u);
  EXPECT_EQ(modeOf(dir_.file("app/a/b")), 0700u);

  writeFile(dir_.file("source-of-mode"), "");
  ::chmod(dir_.file("source-of-mode").c_str(), 04711);
  writeFile(dir_.file("app/other"), "old");
  ::chmod(dir_.file("app/other").c_str(), 0600);
  ASSERT_TRUE(
      replaceFileWithCopy(dir_.file("new"), dir_.file("app/other"), dir_.file("source-of-mode")));
  // Under the umask this would be 04710, so the full value shows that a copied mode is not masked.
  EXPECT_EQ(modeOf(dir_.file("app/other")), 04711u);
  // A mode source that cannot be read changes nothing: the replaced file's mode stays.
  ASSERT_TRUE(replaceFileWithCopy(dir_.file("new"), dir_.file("app/other"), dir_.file("nope")));
  EXPECT_EQ(modeOf(dir_.file("app/other")), 04711u);
}

TEST_F(FileReplacementTest, ALinkStaysALinkAndItsTargetIsReplaced) {
  fs::create_directories(dir_.file("app/Versions/A"));
  writeFile(dir_.file("app/Versions/A/Core"), "old");
  fs::create_directory_symlink("A", dir_.file("app/Versions/Current"));
  // Two links lie on the way, app/Core and then Current, so the new content has to land in
  // app/Versions/A/Core.
  fs::create_symlink("Versions/Current/Core", dir_.file("app/Core"));

  ASSERT_TRUE(replaceFileWithCopy(dir_.file("new"), dir_.file("app/Core"), ""));

  EXPECT_TRUE(fs::is_symlink(dir_.file("app/Core")));
  EXPECT_EQ(fs::read_symlink(dir_.file("app/Core")), "Versions/Current/Core");
  EXPECT_TRUE(fs::is_symlink(dir_.file("app/Versions/Current")));
  EXPECT_EQ(readFile(dir_.file("app/Versions/A/Core")), "new content");
  EXPECT_EQ(namesIn(dir_.file("app/Versions/A")), std::vector<std::string>{"Core"});
}

TEST_F(FileReplacementTest, AFailureLeavesTheTargetAndNoTemporaryFile) {
  fs::create_directory(dir_.file("app/folder"));
  writeFile(dir_.file("app/folder/inside"), "kept");
  writeFile(dir_.file("app/kept"), "kept");
  writeFile(dir_.file("app/plain"), "");

  EXPECT_FALSE(replaceFileWithCopy(dir_.file("new"), dir_.file("app/folder"), ""))
      << "a folder is not a file";
  EXPECT_FALSE(replaceFileWithCopy(dir_.file("missing"), dir_.file("app/kept"), ""));
  EXPECT_FALSE(replaceFileWithCopy(dir_.file("app"), dir_.file("app/kept"), ""))
      << "a folder as source";
  // "plain" is a regular file, so nothing can be created beneath it.
  EXPECT_FALSE(replaceFileWithCopy(dir_.file("new"), dir_.file("app/plain/below"), ""));
  // A FIFO as source would wait for a writer for ever.
  ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(replaceFileWithCopy(dir_.file("fifo"), dir_.file("app/kept"), ""));

  EXPECT_EQ(namesIn(dir_.file("app")), (std::vector<std::string>{"folder", "kept", "plain"}));
  EXPECT_EQ(namesIn(dir_.file("app/folder")), std::vector<std::string>{"inside"});
  EXPECT_EQ(readFile(dir_.file("app/kept")), "kept");
}

}  // namespace
}  // namespace com::quorvex::updater::util::files
