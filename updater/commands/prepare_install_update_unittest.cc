/*
 * Runs the prepare-install-update command through the updater test helper and compares the exit
 * code, both output streams and the folder contents afterwards. One temporary folder serves all
 * the cases.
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
using testing::base64;
using testing::Lines;

TEST(PrepareInstallUpdateTest, AnnouncesItselfAndTouchesNothing) {
  test_support::TempDir dir;
  fs::create_directories(dir.file("update"));
  // Compared with the same text after the loop, which shows that the command leaves the update's
  // state as it found it.
  test_support::writeFile(dir.file("update/update.json"), "{\"state\": \"READY_FOR_INSTALL\"}");
  struct Case {
    std::string name;
    std::string updateDir;
    std::vector<std::string> extra;
    Lines lines;
  };
  // A missing update folder still expects exit code 0 and the usual line, because run never looks
  // at the folders it is given.
  const Case cases[] = {
      {"plain", dir.file("update"), {}, {"BEGIN | Updater start work"}},
      {"silent", dir.file("update"), {"--silent"}, {}},
      {"with the runtime and a missing update folder",
       dir.file("missing"),
       {"--withRuntime"},
       {"BEGIN | Updater start work"}},
      {"arguments and a log path",
       dir.file("update"),
       {"--logDir", base64(dir.file("logs/prepare.log")), base64("--flag")},
       {"BEGIN | Updater start work"}},
  };
  // The file checks stand after the loop: the cases share one folder, so a file created by any of
  // them would still be there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"prepare-install-update", "--appDir",
                                     base64(dir.file("Trevalin.app")), "--updateDir",
                                     base64(c.updateDir)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const test_support::RunResult run = testing::runUpdater(args);
    EXPECT_EQ(run.exitCode(), 0) << run.err;
    EXPECT_EQ(testing::splitLines(run.out), c.lines);
    EXPECT_EQ(run.err, "");
  }
  // No log path is set by this command: its line reaches no file.
  EXPECT_FALSE(fs::exists(dir.file("logs")));
  EXPECT_EQ(test_support::readFile(dir.file("update/update.json")),
            "{\"state\": \"READY_FOR_INSTALL\"}");
  EXPECT_FALSE(fs::exists(dir.file("missing")));
  EXPECT_FALSE(fs::exists(dir.file("Trevalin.app")));
}

}  // namespace
}  // namespace com::quorvex::updater::commands
