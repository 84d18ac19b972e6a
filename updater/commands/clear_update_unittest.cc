/*
 * Runs the real updater program against temporary folders and checks its printed lines, its exit
 * status and what is left on disk. One test mixes names that must go with near misses that must
 * stay, then cleans a second time. The other points the command at a folder that does not exist.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "updater/commands/command_test_support.h"

namespace com::quorvex::updater::commands {
namespace {

namespace fs = std::filesystem;
using test_support::writeFile;
using testing::base64;
using testing::Lines;

const Lines kCleaned = {"BEGIN | Updater clear .old files", "END | OK | Files cleaned"};

TEST(ClearUpdateTest, RemovesTheFilesSetAsideAndNothingElse) {
  test_support::TempDir dir;
  const std::string app = dir.file("Trevalin.app");
  // Only the last path component decides: backup.old/inner.txt stays although its folder ends in
  // .old, and Resources/old stays because it has no dot.
  for (const char* path :
       {"Contents/MacOS/library.dylib.old", "Contents/README.OLD", "Contents/.old",
        "Contents/notes.old.txt", "Contents/backup.old/inner.txt", "Contents/backup.old/x.old",
        "Contents/Resources/keep.txt", "Contents/Resources/old"}) {
    fs::create_directories(fs::path(app + "/" + path).parent_path());
    writeFile(app + "/" + path, path);
  }
  // The walk follows a link to a folder; what lies outside the bundle is not the updater's.
  fs::create_directories(dir.file("elsewhere"));
  writeFile(dir.file("elsewhere/y.old"), "theirs");
  fs::create_directory_symlink(dir.file("elsewhere"), app + "/Contents/Plugins");

  const test_support::RunResult run = testing::runUpdater({"clear-update", "-a", base64(app)});

  EXPECT_EQ(run.exitCode(), 0) << run.err;
  EXPECT_EQ(testing::splitLines(run.out), kCleaned);
  std::vector<std::string> left;
  // Folders are left out because the command empties them of .old files but does not remove them.
  for (const auto& [path, entry] : testing::snapshot(app)) {
    if (entry.kind != 'd') {
      left.push_back(path);
    }
  }
  // The snapshot is a sorted map comparing bytes, so capitals come first and Plugins precedes
  // backup.old. Plugins is listed as the link itself.
  EXPECT_EQ(left, (std::vector<std::string>{
                      "Contents/Plugins", "Contents/Resources/keep.txt", "Contents/Resources/old",
                      "Contents/backup.old/inner.txt", "Contents/notes.old.txt"}));
  EXPECT_EQ(test_support::readFile(dir.file("elsewhere/y.old")), "theirs");

  // Nothing more to clean.
  const test_support::RunResult again = testing::runUpdater({"clear-update", "-a", base64(app)});
  EXPECT_EQ(testing::splitLines(again.out), kCleaned);
}

TEST(ClearUpdateTest, AFolderThatCannotBeListedIsAFailedClean) {
  test_support::TempDir dir;
  const test_support::RunResult run =
      testing::runUpdater({"clear-update", "--appDir", base64(dir.file("Missing.app"))});
  // Failure shows only in the output; the exit status is still 0.
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_EQ(testing::splitLines(run.out),
            (Lines{"BEGIN | Updater clear .old files", "ERROR | Clean failed"}));
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace com::quorvex::updater::commands
