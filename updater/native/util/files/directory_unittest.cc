/*
 * Runs Directory against real folders in a TempDir and checks creating, walking and removing by
 * the state of the disk as well as by the returned values. Walking and closing need a held stream,
 * so those tests call open() first, and the first test pins the exception raised without one.
 * Creating and removing work from the path alone, on temporaries that are never opened. Results of
 * walks are sorted before they are compared, since a file system promises no order.
 */
#include "updater/native/util/files/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "updater/native/util/files/file.h"

namespace com::quorvex::native::util::files {
namespace {

using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

// lstat looks at the entry itself, so a link would give its own mode and not its target's. The
// mask drops the file type bits: 040700 for a folder becomes 0700. A failed lstat is recorded as a
// test failure with the path.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The folder must be open already; walk() throws otherwise.
std::vector<std::string> walkNames(Directory& folder) {
  std::vector<std::string> names;
  folder.walk([&](const Path& entry) { names.push_back(entry.name()); });
  std::sort(names.begin(), names.end());
  return names;
}

// Passes only for a std::runtime_error with exactly this text. A normal return is recorded as a
// failure, and an exception of another type leaves the helper and fails the test that called it.
void expectNotOpen(const std::function<void()>& operation) {
  try {
    operation();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "File not open!");
  }
}

TEST(DirectoryTest, FolderWithoutStreamRaisesFileNotOpen) {
  TempDir dir;
  Directory never(dir.path());
  expectNotOpen([&] { never.close(); });
  expectNotOpen([&] { never.walk([](const Path&) {}); });
  expectNotOpen([&] { never.walkRecursive(true, [](const Path&) {}); });

  // A failed open leaves no stream behind, so close() throws just as on a folder that was never
  // opened.
  Directory missing(dir.file("missing"));
  EXPECT_FALSE(missing.open());
  EXPECT_FALSE(missing.opened());
  expectNotOpen([&] { missing.close(); });

  Directory closed(dir.path());
  ASSERT_TRUE(closed.open());
  EXPECT_TRUE(closed.close());
  expectNotOpen([&] { closed.close(); });
  EXPECT_FALSE(closed.rename(Path(dir.file("x")))) << "folders are not renamed";
}

TEST(DirectoryTest, CreateMakesOneLevelWithMode0700) {
  TempDir dir;
  // The umask is cleared so that the disk shows the mode that was asked for: with a umask of 077,
  // a folder made with 0777 would also end up as 0700. It belongs to the whole process and is put
  // back before the checks.
  const mode_t saved = ::umask(0);
  EXPECT_TRUE(Directory(dir.file("one")).create());
  ::umask(saved);
  EXPECT_EQ(modeOf(dir.file("one")), 0700u);
  EXPECT_FALSE(Directory(dir.file("one")).create()) << "exists already";
  // The parent "no" does not exist, and create() makes just the last level.
  EXPECT_FALSE(Directory(dir.file("no/parent")).create());
}

TEST(DirectoryTest, CreateRecursiveMakesEveryMissingFolderTopDown) {
  TempDir dir;
  const mode_t saved = ::umask(0);
  EXPECT_TRUE(Directory(dir.file("a/b/d")).createRecursive());
  EXPECT_TRUE(Directory(dir.file("t/x/")).createRecursive()) << "a trailing separator";
  ::umask(saved);
  // Parents are checked like the leaf, since a parent made with a wider mode would not show in the
  // leaf.
  for (const char* folder : {"a", "a/b", "a/b/d", "t", "t/x"}) {
    EXPECT_TRUE(std::filesystem::is_directory(dir.file(folder))) << folder;
    EXPECT_EQ(modeOf(dir.file(folder)), 0700u) << folder;
  }
}

TEST(DirectoryTest, CreateRecursiveOnExistingEntryOrBlockedPath) {
  TempDir dir;
  writeFile(dir.file("file"), "x");
  EXPECT_TRUE(Directory(dir.file("file")).createRecursive()) << "something exists: nothing to do";
  // True means only that the path exists: the entry is still a file.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("file")));
  EXPECT_TRUE(Directory(dir.path()).createRecursive());

  // The first mkdir that fails ends the work; the folders made before it stay.
  std::filesystem::create_directory(dir.file("p"));
  writeFile(dir.file("p/blocker"), "");
  // A name of 300 characters is over the usual limit of 255 bytes, so "p/made" is created and the
  // mkdir below it fails.
  EXPECT_FALSE(Directory(dir.file("p/made/" + std::string(300, 'n'))).createRecursive());
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("p/made")));
  // Here the first mkdir already fails, because "p/blocker" is a file and can hold no entries.
  EXPECT_FALSE(Directory(dir.file("p/blocker/x/y")).createRecursive());
  EXPECT_FALSE(std::filesystem::exists(dir.file("p/blocker/x")));
}

TEST(DirectoryTest, RemoveTakesOnlyAnEmptyFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("full/inner"));
  // rmdir refuses a folder with entries, so "inner" has to go before "full" can.
  EXPECT_FALSE(Directory(dir.file("full")).remove());
  EXPECT_TRUE(Directory(dir.file("full/inner")).remove());
  EXPECT_TRUE(Directory(dir.file("full")).remove());
  EXPECT_FALSE(std::filesystem::exists(dir.file("full")));
}

TEST(DirectoryTest, WalkGivesEveryEntryButDotAndDotDot) {
  TempDir dir;
  Directory empty(dir.path());
  ASSERT_TRUE(empty.open());
  // The system still lists "." and ".." in an empty folder, so an empty result shows that both are
  // filtered out.
  EXPECT_TRUE(walkNames(empty).empty());
  empty.close();

  writeFile(dir.file("file.txt"), "x");
  std::filesystem::create_directory(dir.file("sub"));
  // A link without a target and a FIFO must be listed like other entries: the walk may neither
  // depend on the target nor open the entry.
  std::filesystem::create_symlink(dir.file("nowhere"), dir.file("dangling"));
  ::mkfifo(dir.file("fifo").c_str(), 0600);
  // The trailing "/" must not show up as a double separator in the entry paths.
  Directory folder(dir.path() + "/");
  ASSERT_TRUE(folder.open());
  std::vector<std::string> paths;
  folder.walk([&](const Path& entry) { paths.push_back(entry.fullPath()); });
  folder.close();
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{dir.file("dangling"), dir.file("fifo"),
                                             dir.file("file.txt"), dir.file("sub")}));
}

TEST(DirectoryTest, WalkRecursiveIsDepthFirstAndFollowsFolderLinks) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("root/a/b"));
  std::filesystem::create_directories(dir.file("elsewhere"));
  writeFile(dir.file("root/top.txt"), "");
  writeFile(dir.file("root/a/b/deep.txt"), "");
  writeFile(dir.file("elsewhere/linked.txt"), "");
  std::filesystem::create_directory_symlink(dir.file("elsewhere"), dir.file("root/link"));
  // A link back up would walk forever without the cycle guard.
  std::filesystem::create_directory_symlink(dir.file("root"), dir.file("root/a/loop"));

  for (const bool include : {false, true}) {
    Directory root(dir.file("root"));
    ASSERT_TRUE(root.open());
    std::vector<std::string> seen;
    root.walkRecursive(include, [&](const Path& entry) {
      // The extra 1 drops the separator after the root, so "<root>/a/b" becomes "a/b".
      seen.push_back(entry.fullPath().substr(dir.file("root").size() + 1));
    });
    root.close();
    // "a/loop" is expected in neither run, as it leads back to the folder where the walk began.
    // "link" leads elsewhere, so its file is listed under the link's own path.
    std::vector<std::string> expected = {"top.txt", "a/b/deep.txt", "link/linked.txt"};
    if (include) {
      expected.insert(expected.end(), {"a", "a/b", "link"});
    }
    std::vector<std::string> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected) << "includeDirectories " << include;
    if (include) {
      // Each folder comes before its own entries.
      const auto at = [&](const std::string& name) {
        // Order is looked up in the unsorted list, because the comparison above ignores it.
        return std::find(seen.begin(), seen.end(), name) - seen.begin();
      };
      EXPECT_LT(at("a"), at("a/b"));
      EXPECT_LT(at("a/b"), at("a/b/deep.txt"));
      EXPECT_LT(at("link"), at("link/linked.txt"));
    }
  }
}

TEST(DirectoryTest, RemoveRecursiveNeverFollowsLinks) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("victim/sub/deeper"));
  std::filesystem::create_directories(dir.file("keep"));
  writeFile(dir.file("victim/a.txt"), "a");
  writeFile(dir.file("victim/sub/deeper/b.txt"), "b");
  writeFile(dir.file("keep/precious.txt"), "precious");
  // One link to a folder and one to a file, at different depths: both must be unlinked themselves,
  // with their targets left alone.
  std::filesystem::create_directory_symlink(dir.file("keep"), dir.file("victim/sub/link"));
  std::filesystem::create_symlink(dir.file("keep/precious.txt"), dir.file("victim/file-link"));

  Directory(dir.file("victim")).removeRecursive();
  EXPECT_FALSE(std::filesystem::exists(dir.file("victim")));
  EXPECT_EQ(readFile(dir.file("keep/precious.txt")), "precious");
}

// Neither a file nor a missing path may raise an exception here, and the file must keep its
// content.
TEST(DirectoryTest, RemoveRecursiveOfWhatIsNoFolderDoesNothing) {
  TempDir dir;
  writeFile(dir.file("plain"), "content");
  Directory(dir.file("plain")).removeRecursive();
  Directory(dir.file("missing")).removeRecursive();
  EXPECT_EQ(readFile(dir.file("plain")), "content");
}

}  // namespace
}  // namespace com::quorvex::native::util::files
