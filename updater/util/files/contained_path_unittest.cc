/*
 * Tests the path checks first on text alone and then on a real directory tree with links. The
 * fixture builds folders and links that stay inside the root, leave it, dangle or form a loop, and
 * the tests compare resolved paths with literal expectations. The last test also changes HOME and
 * the working directory, which belong to the whole process, and puts both back at its end.
 */
#include "updater/util/files/contained_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "updater/util/files/update_folder.h"

namespace com::quorvex::updater::util::files {
namespace {

namespace fs = std::filesystem;
using test_support::readFile;
using test_support::writeFile;

TEST(ContainedPathTest, UnsafeRelativePaths) {
  // Dots are refused only as a whole "." or ".." component, so "a..b" and "a/..." pass.
  for (const char* safe : {"a", "a/b.txt", "Contents/MacOS/wvn_client", "a..b", ".hidden", "a/...",
                           "c d#e?.txt", "\xc3\xa4/\xd0\x96"}) {
    EXPECT_EQ(unsafePathReason(safe), std::nullopt) << safe;
  }
  struct Case {
    std::string path;
    std::string reason;
  };
  // Where several rules apply, the reason shows which check comes first: "/" is reported as
  // absolute, not as ending with a separator, and "a/b/" by its ending, not by an empty component.
  const Case cases[] = {
      {"", "the path is empty"},
      {"/etc/passwd", "the path is absolute"},
      {"\\server\\share", "the path is absolute"},
      {".", "the path has a \".\" component"},
      {"..", "the path has a \"..\" component"},
      {"a/..", "the path has a \"..\" component"},
      {"a\\..\\b", "the path has a \"..\" component"},
      {"a/./b", "the path has a \".\" component"},
      {"a\\.", "the path has a \".\" component"},
      // Other spellings of "a/b", which the lists know under that one.
      {"a//b", "the path has an empty component"},
      {"a\\\\b", "the path has an empty component"},
      {"a/\\b", "the path has an empty component"},
      {"a/b/", "the path ends with a separator"},
      {"a\\b\\", "the path ends with a separator"},
      {"/", "the path is absolute"},
      {std::string("a\0b", 3), "the path holds a control character"},
      {"a\nSTATE | UPDATE_MISSING", "the path holds a control character"},
      {"a\x7f", "the path holds a control character"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unsafePathReason(c.path), c.reason) << c.path;
  }
}

// Fresh tree for each test: `root_` is the folder to stay in, and "elsewhere" beside it stands for
// the outside.
class ResolvedTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder may itself be reached through a link. Expected paths are built from
    // `base_`, so it has to be resolved already or the comparisons would fail.
    base_ = fs::canonical(dir_.path()).string();
    root_ = base_ + "/root";
    fs::create_directories(root_ + "/real/sub");
    fs::create_directories(base_ + "/elsewhere");
    fs::create_directory_symlink("real", root_ + "/in");
    fs::create_directory_symlink(base_ + "/elsewhere", root_ + "/out");
    // Relative to the folder holding the link, so "up" leads to `base_`, one level above the root.
    fs::create_directory_symlink("..", root_ + "/up");
    fs::create_symlink(base_ + "/nowhere/target", root_ + "/dangling");
    // Leads to "real/file", which is never created, so the link is inside the root but dangling.
    fs::create_symlink("../file", root_ + "/real/sub/back");
    fs::create_symlink("loop-b", root_ + "/loop-a");
    fs::create_symlink("loop-a", root_ + "/loop-b");
  }

  test_support::TempDir dir_;
  std::string base_;
  std::string root_;
};

TEST_F(ResolvedTreeTest, ResolveLinksFollowsEveryLinkOnTheWay) {
  EXPECT_EQ(resolveLinks(root_ + "/in/sub"), root_ + "/real/sub");
  EXPECT_EQ(resolveLinks(root_ + "/out/x"), base_ + "/elsewhere/x");
  // "up" is replaced by "..", which removes "root" from the resolved part, and "elsewhere" is then
  // looked up in `base_`.
  EXPECT_EQ(resolveLinks(root_ + "/up/elsewhere"), base_ + "/elsewhere");
  EXPECT_EQ(resolveLinks(root_ + "/in/sub/back"), root_ + "/real/file");
  // A dangling link leads where a write through it would create the file.
  EXPECT_EQ(resolveLinks(root_ + "/dangling"), base_ + "/nowhere/target");
  EXPECT_EQ(resolveLinks(root_ + "/missing/tail"), root_ + "/missing/tail");
  // The two links point at each other, so the lookup ends at the link limit with no result.
  EXPECT_EQ(resolveLinks(root_ + "/loop-a"), std::nullopt);
  EXPECT_EQ(resolveLinks("/"), "/");
}

TEST_F(ResolvedTreeTest, ContainedPathStaysBelowTheRoot) {
  EXPECT_EQ(containedPath(root_, "in/sub/new.txt"), root_ + "/real/sub/new.txt");
  // A slash at the end of the root makes no difference to the result.
  EXPECT_EQ(containedPath(root_ + "/", "real/file"), root_ + "/real/file");
  EXPECT_EQ(containedPath(root_, "in/sub/back"), root_ + "/real/file");
  EXPECT_EQ(containedPath(root_, "out/x"), std::nullopt);
  EXPECT_EQ(containedPath(root_, "up/elsewhere/x"), std::nullopt);
  EXPECT_EQ(containedPath(root_, "dangling"), std::nullopt);
  // This text would lead back into the root, but ".." is refused before the file system is
  // consulted.
  EXPECT_EQ(containedPath(root_, "../root/real/file"), std::nullopt) << "unsafe text";
  EXPECT_EQ(containedPath(root_, "loop-a"), std::nullopt);
  EXPECT_EQ(containedPath(root_, "in"), root_ + "/real");
  // Acting on a link itself: the link lies inside, wherever it leads.
  EXPECT_EQ(containedPath(root_, "dangling", false), root_ + "/dangling");
  EXPECT_EQ(containedPath(root_, "out", false), root_ + "/out");
  // Even with the last component left alone, its parent is resolved, and "out" leads outside.
  EXPECT_EQ(containedPath(root_, "out/x", false), std::nullopt);
  // A root reached through a link is its target.
  fs::create_directory_symlink(root_, base_ + "/root-link");
  EXPECT_EQ(containedPath(base_ + "/root-link", "real/file"), root_ + "/real/file");
}

TEST_F(ResolvedTreeTest, FoldersThatMayNotBeRemovedRecursively) {
  const std::string bundle = root_ + "/real/Trevalin.app";
  fs::create_directories(bundle);
  const std::string home = base_ + "/home";
  fs::create_directories(home);
  const char* saved = std::getenv("HOME");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved_home = saved ? saved : "";
  ::setenv("HOME", home.c_str(), 1);
  EXPECT_FALSE(mayRemoveRecursively("/", bundle));
  EXPECT_FALSE(mayRemoveRecursively(home, bundle));
  EXPECT_FALSE(mayRemoveRecursively(home + "/", bundle));
  EXPECT_FALSE(mayRemoveRecursively(bundle, bundle));
  EXPECT_FALSE(mayRemoveRecursively(root_, bundle));
  EXPECT_FALSE(mayRemoveRecursively(root_ + "/in", bundle)) << "a link to a folder holding it";
  // Resolves to "real", which holds the bundle.
  EXPECT_FALSE(mayRemoveRecursively(root_ + "/real/sub/..", bundle));
  EXPECT_TRUE(mayRemoveRecursively(root_ + "/real/sub", bundle));
  EXPECT_TRUE(mayRemoveRecursively(base_ + "/elsewhere", bundle));
  // A folder within the bundle may be removed, and this one need not exist for the answer.
  EXPECT_TRUE(mayRemoveRecursively(bundle + "/Contents/update", bundle));
  // The empty text names the working directory, which is no update folder.
  const fs::path cwd = fs::current_path();
  writeFile(base_ + "/elsewhere/document.txt", "the user's");
  fs::current_path(base_ + "/elsewhere");
  // The same folder was accepted by its full name above, so these refusals come from the empty
  // text and not from the location.
  EXPECT_FALSE(mayRemoveRecursively("", bundle));
  EXPECT_FALSE(removeUpdateFolder("", bundle));
  fs::current_path(cwd);
  // Shows that the refused removal left the contents of the working directory alone.
  EXPECT_EQ(readFile(base_ + "/elsewhere/document.txt"), "the user's");
  // An unset HOME is restored as unset, not as an empty value.
  if (saved) {
    ::setenv("HOME", saved_home.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace
}  // namespace com::quorvex::updater::util::files
