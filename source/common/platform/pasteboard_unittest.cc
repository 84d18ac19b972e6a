/*
 * Checks that each write raises the change count by one and replaces what was there, in memory and
 * in a folder. The in-memory tests build their own pasteboards instead of using general(), so they
 * share no state. The folder tests reach the same files from a shell or through a second object,
 * which plays the other process.
 */
#include "common/platform/pasteboard.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace common::platform {
namespace {

TEST(PasteboardTest, EveryWriteCountsAndReplacesTheContent) {
  Pasteboard pasteboard;
  EXPECT_EQ(pasteboard.changeCount(), 0);
  EXPECT_FALSE(pasteboard.canReadStrings());
  EXPECT_FALSE(pasteboard.canReadUrls());

  EXPECT_EQ(pasteboard.writeStrings({"one", "two"}), 1);
  EXPECT_EQ(pasteboard.changeCount(), 1);
  EXPECT_EQ(pasteboard.readStrings(), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(pasteboard.readUrls().empty());

  // Clearing counts as a change of its own, which is why the file write below returns 3.
  EXPECT_EQ(pasteboard.clearContents(), 2);
  EXPECT_FALSE(pasteboard.canReadStrings());
  EXPECT_EQ(pasteboard.writeFileUrls({"/a b/c", "/d"}, true), 3);
  EXPECT_EQ(pasteboard.changeCount(), 3);
  EXPECT_TRUE(pasteboard.canReadUrls());
  EXPECT_FALSE(pasteboard.canReadStrings());
  EXPECT_EQ(pasteboard.readUrls(), (std::vector<std::string>{"/a b/c", "/d"}));
  EXPECT_TRUE(pasteboard.currentHostOnly());
}

TEST(PasteboardTest, WritesFromManyThreadsAreAllCounted) {
  Pasteboard pasteboard;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // The loop variable is captured by value, as it changes while the threads run.
    writers.emplace_back([&pasteboard, t] {
      for (int i = 0; i < 100; ++i)
        pasteboard.writeStrings({std::to_string(t * 1000 + i)});
    });
  }
  for (std::thread& writer : writers)
    writer.join();
  // 4 writers of 100 writes each; an increment lost between two threads would leave fewer than
  // 400.
  EXPECT_EQ(pasteboard.changeCount(), 400);
}

// A pasteboard kept in a folder is shared with other processes: a shell writes there as a
// person trying the client would, and reads back what this process wrote.
TEST(PasteboardTest, AFolderPasteboardIsSharedWithOtherProcesses) {
  test_support::TempDir dir;
  Pasteboard pasteboard(dir.path());
  pasteboard.writeStrings({"line one\nline two"});
  const std::string folder = dir.path();
  test_support::SpawnOptions shell;
  shell.argv = {"/bin/sh", "-c",
                "cat '" + folder + "/kind'; echo; cat '" + folder + "/items'; printf 5 > '" +
                    folder + "/count'; printf text > '" + folder +
                    "/kind'; printf '5\\nhello' > '" + folder + "/items'"};
  const test_support::RunResult result = test_support::runProgram(shell);
  // The 17 is the item's length in bytes: 8 for each line and 1 for the newline between them.
  EXPECT_EQ(result.out, "text\n17\nline one\nline two");
  EXPECT_EQ(pasteboard.changeCount(), 5);
  EXPECT_EQ(pasteboard.readStrings(), std::vector<std::string>{"hello"});
  pasteboard.writeFileUrls({"/tmp/x"}, true);
  // The write went on from the shell's 5, not from the 1 this object had stored.
  EXPECT_EQ(pasteboard.changeCount(), 6);
  // A new object on the folder has nothing in memory, so the path must come from the files.
  EXPECT_EQ(Pasteboard(folder).readUrls(), std::vector<std::string>{"/tmp/x"});
}

// A write's own count tells it from the next writer's, which another process may make before
// this one reads the count again.
TEST(PasteboardTest, AWriteReturnsItsOwnCountWhateverFollows) {
  test_support::TempDir dir;
  Pasteboard ours(dir.path());
  Pasteboard theirs(dir.path());
  const int64_t written = ours.writeStrings({"from the host"});
  EXPECT_EQ(theirs.clearContents(), written + 1);
  EXPECT_EQ(theirs.writeStrings({"copied here"}), written + 2);
  EXPECT_NE(ours.changeCount(), written);
}

}  // namespace
}  // namespace common::platform
