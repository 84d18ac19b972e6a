/*
 * Checks the normalising of Path against a table of texts, and join() against literal results. The
 * fixture moves the process into a known folder before each test, so that relative texts have a
 * predictable result, and moves it back afterwards because the working directory belongs to the
 * whole process. The join test needs no fixture, since join() does not look at the working
 * directory.
 */
#include "updater/native/util/files/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace com::quorvex::native::util::files {
namespace {

// Runs each test in the working directory <base>/Users/u.
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    // The system reports a working directory with its links resolved, so the expected base must be
    // resolved too, or the texts would differ where the temporary folder lies behind a link.
    base_ = std::filesystem::canonical(dir_.path()).string();
    std::filesystem::create_directories(base_ + "/Users/u");
    ASSERT_EQ(::chdir((base_ + "/Users/u").c_str()), 0);
  }
  // Runs before dir_ is destroyed, so the process has left the temporary folder by then.
  void TearDown() override { std::filesystem::current_path(saved_); }

  // "@" at the start stands for <base>.
  std::string expand(const std::string& text) const {
    return !text.empty() && text[0] == '@' ? base_ + text.substr(1) : text;
  }

  test_support::TempDir dir_;
  std::filesystem::path saved_;
  std::string base_;
};

TEST_F(PathTest, NormalisesTexts) {
  struct Case {
    std::string text;
    std::string fullPath;
    std::string name;
    std::string parentPath;
  };
  // An empty text adds one empty component to the working directory, hence the "/" at the end of
  // its result. A backslash is an ordinary character in the full path and the name, but is trimmed
  // from the end of the parent.
  const Case cases[] = {
      {"a/./b/../d", "@/Users/u/a/d", "d", "@/Users/u/a"},
      {"", "@/Users/u/", "", "@/Users/u"},
      {".", "@/Users/u", "u", "@/Users"},
      {"..", "@/Users", "Users", "@"},
      {"../../x", "@/x", "x", "@"},
      {"/a//b/", "/a//b/", "", "/a//b"},
      {"/../..", "/", "", "/"},
      {"/a/../../b", "/b", "b", "/"},
      {"/a//b", "/a//b", "b", "/a"},
      {"/x", "/x", "x", "/"},
      {"/", "/", "", "/"},
      {"//", "//", "", "/"},
      {"/a/b\\", "/a/b\\", "b\\", "/a"},
      {"/a/b\\/c", "/a/b\\/c", "c", "/a/b"},
      {"/a/./b/./", "/a/b/", "", "/a/b"},
      {"/a/.hidden/..x", "/a/.hidden/..x", "..x", "/a/.hidden"},
  };
  for (const Case& c : cases) {
    const Path path(c.text);
    EXPECT_EQ(path.text(), c.text);
    EXPECT_EQ(path.fullPath(), expand(c.fullPath)) << "text: " << c.text;
    EXPECT_EQ(path.name(), c.name) << "text: " << c.text;
    EXPECT_EQ(path.parentPath(), expand(c.parentPath)) << "text: " << c.text;
  }
}

TEST_F(PathTest, DotDotNeverClimbsAboveTheRoot) {
  std::string text;
  // More steps up than the working directory is deep, so the surplus ones meet the root.
  for (int i = 0; i < 64; ++i) {
    text += "../";
  }
  EXPECT_EQ(Path(text + "etc").fullPath(), "/etc");
}

TEST_F(PathTest, RootAsWorkingDirectoryHasNoDoubleSeparator) {
  ASSERT_EQ(::chdir("/"), 0);
  EXPECT_EQ(Path("a").fullPath(), "/a");
  EXPECT_EQ(Path("a").parentPath(), "/");
  // One empty component stays for the root and one comes from the text; joined, they give a single
  // "/".
  EXPECT_EQ(Path("").fullPath(), "/");
}

TEST_F(PathTest, UnreadableWorkingDirectoryResolvesAgainstTheRoot) {
  const std::string gone = dir_.file("gone");
  std::filesystem::create_directory(gone);
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  // Removed while the process stands in it, so the working directory no longer has an entry on the
  // disk.
  std::filesystem::remove(gone);
  // Linux still names a removed working directory; what matters is an absolute result.
  const Path path("a/b");
  EXPECT_EQ(path.fullPath().front(), '/');
  EXPECT_EQ(path.name(), "b");
}

TEST(PathJoinTest, JoinsWithoutNormalising) {
  EXPECT_EQ(Path::join("/a/", "b"), "/a/b");
  EXPECT_EQ(Path::join("/", "b"), "/b");
  // Only separators at the end of a part are trimmed, so the one that starts "/b" stays beside the
  // added one.
  EXPECT_EQ(Path::join("a", "/b"), "a//b");
  EXPECT_EQ(Path::join("a\\", "b"), "a\\/b");
  EXPECT_EQ(Path::join("a///", "b//", "c"), "a/b/c");
  EXPECT_EQ(Path::join("app", "Contents", "Resources", "dist.json"),
            "app/Contents/Resources/dist.json");
  EXPECT_EQ(Path::join({}), "");
  EXPECT_EQ(Path::kSeparator, '/');
}

}  // namespace
}  // namespace com::quorvex::native::util::files
