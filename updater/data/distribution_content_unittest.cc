/*
 * Builds small folder trees, some with links and special files, and checks which entries
 * readDistributionContent lists and with what path, size and digest. Most tests compare sorted
 * results, and the last one checks the error for a root that cannot be opened as a folder.
 */
#include "updater/data/distribution_content.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace com::quorvex::updater::data {
namespace {

using test_support::TempDir;
using test_support::writeFile;

// The listing comes in walk order, which these tests do not rely on; sorting a copy by path makes
// it comparable.
std::vector<File> sorted(std::vector<File> files) {
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.path < b.path; });
  return files;
}

TEST(DistributionContentTest, DescribesEveryFileRelativeToTheFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("app/a/b"));
  std::filesystem::create_directories(dir.file("app/empty/inner"));
  writeFile(dir.file("app/a/b/d.txt"), "abc");
  writeFile(dir.file("app/top"), "");

  // The digests are the MD5 of "abc" and of empty input. The empty folders leave no trace, because
  // only files are listed.
  const std::vector<File> expected = {
      {"a/b/d.txt", 3, "d.txt", "900150983cd24fb0d6963f7d28e17f72"},
      {"top", 0, "top", "d41d8cd98f00b204e9800998ecf8427e"},
  };
  EXPECT_EQ(sorted(readDistributionContent(dir.file("app"))), expected);
  // Trailing slashes must not leak into the relative paths: the prefix is trimmed and given
  // exactly one slash before it is cut off.
  EXPECT_EQ(sorted(readDistributionContent(dir.file("app/"))), expected);
  EXPECT_EQ(sorted(readDistributionContent(dir.file("app//"))), expected);
}

TEST(DistributionContentTest, FoldersWithoutFilesGiveAnEmptyList) {
  TempDir dir;
  EXPECT_TRUE(readDistributionContent(dir.path()).empty());
  std::filesystem::create_directories(dir.file("x/y/z"));
  EXPECT_TRUE(readDistributionContent(dir.path()).empty());
}

TEST(DistributionContentTest, PassesOverWhatIsNoRegularFile) {
  TempDir dir;
  writeFile(dir.file("real.txt"), "abc");
  // Opening a FIFO for reading would wait for a writer forever.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.file("nowhere"), dir.file("dangling"));
  std::filesystem::create_symlink(dir.file("real.txt"), dir.file("alias.txt"));
  const std::vector<File> files = sorted(readDistributionContent(dir.path()));
  // The FIFO and the dangling link are gone, which leaves the real file and the link to it.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, "alias.txt");
  EXPECT_EQ(files[0].hash, files[1].hash) << "a link to a file is described by its target";
  EXPECT_EQ(files[1].path, "real.txt");
}

TEST(DistributionContentTest, FollowsLinksToFoldersOnlyInsideTheFolder) {
  TempDir dir;
  const std::string app = dir.file("app");
  std::filesystem::create_directories(app + "/Versions/A");
  writeFile(app + "/Versions/A/Core", "core");
  // A relative target counts from the folder that holds the link, so this one leads to Versions/A
  // inside app.
  std::filesystem::create_directory_symlink("A", app + "/Versions/Current");
  std::filesystem::create_directory_symlink("../Versions/A", app + "/Versions/Relative");
  std::filesystem::create_directories(dir.file("elsewhere/deeper"));
  writeFile(dir.file("elsewhere/deeper/theirs.txt"), "theirs");
  writeFile(dir.file("outside.txt"), "outside");
  std::filesystem::create_directory_symlink(dir.file("elsewhere"), app + "/Plugins");
  std::filesystem::create_directory_symlink("../elsewhere", app + "/Versions/Up");
  std::filesystem::create_directory_symlink("/", app + "/Root");
  // The folder that holds the folder, and a link inside that leads on to one outside.
  std::filesystem::create_directory_symlink(dir.path(), app + "/Holder");
  // Plugins lies inside app by name, so a check of the first target alone would accept this link;
  // only resolving the whole chain shows that it ends in elsewhere.
  std::filesystem::create_directory_symlink("Plugins", app + "/Hop");
  std::filesystem::create_symlink(dir.file("outside.txt"), app + "/outside-link.txt");

  std::vector<std::string> paths;
  for (const File& file : sorted(readDistributionContent(app))) {
    paths.push_back(file.path);
  }
  // Core exists once on disk but is listed three times, once for each path that reaches it.
  EXPECT_EQ(paths, (std::vector<std::string>{"Versions/A/Core", "Versions/Current/Core",
                                             "Versions/Relative/Core", "outside-link.txt"}))
      << "a link to a file outside is listed under its own name; a link to a folder outside is "
         "not entered";

  // The folder reached through a link of its own is the same folder.
  std::filesystem::create_directory_symlink(app, dir.file("app-link"));
  // The root is resolved before targets are compared with it, so the inner links still count as
  // inside and the same four entries appear.
  EXPECT_EQ(readDistributionContent(dir.file("app-link")).size(), 4u);
}

TEST(DistributionContentTest, MissingFolderRaisesFileNotOpen) {
  TempDir dir;
  writeFile(dir.file("plain"), "");
  // A plain file cannot be opened as a folder, so it must raise the same error as a path that does
  // not exist.
  for (const std::string& path : {dir.file("missing"), dir.file("plain")}) {
    try {
      readDistributionContent(path);
      // Reached only if nothing was thrown; the failure is recorded and the loop goes on to the
      // other path.
      ADD_FAILURE() << path;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "File not open!");
    }
  }
}

}  // namespace
}  // namespace com::quorvex::updater::data
