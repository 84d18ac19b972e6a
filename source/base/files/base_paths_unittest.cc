/*
 * Checks the well-known folders against environment variables that the tests control, and the
 * program's path against what the system itself reports. The folder tests share a fixture that
 * fixes HOME and clears the XDG variables; single tests then override one of these for a narrower
 * scope. Two tests call the platform functions beneath BasePaths directly, to pin down the
 * buffer-size protocol and the unexpanded tilde form that BasePaths does not expose.
 */
#include "base/files/base_paths.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/platform/executable_path.h"
#include "base/platform/standard_folders.h"
#include "base/strings/platform_string_conversions.h"
#include "base/test/scoped_environment_variable.h"

namespace base {
namespace {

using test::ScopedEnvironmentVariable;

TEST(BasePathsTest, UserHome) {
  const std::filesystem::path untouched("/untouched");
  {
    ScopedEnvironmentVariable home("HOME", "/home/someone");
    std::filesystem::path path;
    EXPECT_TRUE(BasePaths::userHome(&path));
    EXPECT_EQ(std::filesystem::path("/home/someone"), path);
  }
  {
    ScopedEnvironmentVariable home("HOME", std::nullopt);
    // With HOME unset, this value can only arrive through the case fallback in Environment::get.
    ScopedEnvironmentVariable lower("home", "/lower/home");
    std::filesystem::path path;
    EXPECT_TRUE(BasePaths::userHome(&path));
    EXPECT_EQ(std::filesystem::path("/lower/home"), path);
  }
  {
    ScopedEnvironmentVariable home("HOME", std::nullopt);
    // Both forms have to be unset for the lookup to fail.
    ScopedEnvironmentVariable lower("home", std::nullopt);
    std::filesystem::path path = untouched;
    EXPECT_FALSE(BasePaths::userHome(&path));
    EXPECT_EQ(untouched, path);
  }
}

TEST(BasePathsTest, CurrentExecutable) {
  std::filesystem::path file;
  ASSERT_TRUE(BasePaths::currentExecFile(&file));
  // /proc/self/exe links to the running binary, which gives a second source for the same path. It
  // also ties this test to Linux.
  EXPECT_EQ(std::filesystem::canonical("/proc/self/exe"), file);
  // Renaming the test binary means changing this name too.
  EXPECT_EQ("wvn_base_unittests", file.filename());
  std::filesystem::path dir;
  ASSERT_TRUE(BasePaths::currentExecDir(&dir));
  EXPECT_EQ(file.parent_path(), dir);
}

TEST(BasePathsTest, ExecutablePathQueryReportsTheSizeItNeeds) {
  std::filesystem::path file;
  ASSERT_TRUE(BasePaths::currentExecFile(&file));
  char small[4];
  uint32_t size = sizeof(small);
  // Four bytes cannot hold the path of this binary. The failed query replaces size with the bytes
  // it needs, counting the terminating NUL.
  EXPECT_FALSE(queryExecutablePath(small, &size));
  EXPECT_EQ(file.native().size() + 1, size);
  // size is now the path length plus one, so this buffer fits exactly and the next query must
  // succeed.
  std::string fits(size, 'x');
  EXPECT_TRUE(queryExecutablePath(fits.data(), &size));
  // c_str() ends the copy at the NUL; fits itself is one character longer than the path.
  EXPECT_EQ(file.native(), std::string(fits.c_str()));
}

// The desktop and application-data folders follow the XDG conventions.
class BasePathsFolderTest : public testing::Test {
 protected:
  // The members are set up before each test body and torn down after it, so every folder test
  // starts from the same home folder and without XDG overrides.
  ScopedEnvironmentVariable home_{"HOME", "/home/u"};
  ScopedEnvironmentVariable desktop_{"XDG_DESKTOP_DIR", std::nullopt};
  ScopedEnvironmentVariable data_{"XDG_DATA_HOME", std::nullopt};
};

TEST_F(BasePathsFolderTest, Defaults) {
  std::filesystem::path path;
  EXPECT_TRUE(BasePaths::userDesktop(&path));
  EXPECT_EQ(std::filesystem::path("/home/u/Desktop"), path);
  EXPECT_TRUE(BasePaths::commonDesktop(&path));
  EXPECT_EQ(std::filesystem::path("/home/u/Desktop"), path);
  EXPECT_TRUE(BasePaths::userAppData(&path));
  EXPECT_EQ(std::filesystem::path("/home/u/.local/share"), path);
  EXPECT_TRUE(BasePaths::commonAppData(&path));
  EXPECT_EQ(std::filesystem::path("/home/u/.local/share"), path);
}

TEST_F(BasePathsFolderTest, XdgVariables) {
  struct Case {
    const char* desktop;
    const char* expected;
  };
  // A $HOME at the start is replaced by the fixture's /home/u, so "$HOME/Bureau" becomes
  // /home/u/Bureau. An empty value counts as if the variable were unset.
  const Case cases[] = {
      {"/srv/desk", "/srv/desk"}, {"$HOME/Bureau", "/home/u/Bureau"},
      {"$HOME", "/home/u"},       {"relative/desk", "/home/u/Desktop"},  // not absolute: ignored
      {"", "/home/u/Desktop"},
  };
  for (const Case& c : cases) {
    // Both variables last for one pass of the loop and take precedence over the unset ones of the
    // fixture.
    ScopedEnvironmentVariable desktop("XDG_DESKTOP_DIR", c.desktop);
    ScopedEnvironmentVariable data("XDG_DATA_HOME", c.desktop);
    std::filesystem::path path;
    EXPECT_TRUE(BasePaths::userDesktop(&path));
    EXPECT_EQ(std::filesystem::path(c.expected), path) << c.desktop;
    // XDG_DATA_HOME holds the same text, so where the desktop fell back, so does it.
    const bool fell_back = std::string_view(c.expected) == "/home/u/Desktop";
    EXPECT_TRUE(BasePaths::userAppData(&path));
    EXPECT_EQ(std::filesystem::path(fell_back ? "/home/u/.local/share" : c.expected), path)
        << c.desktop;
  }
}

TEST_F(BasePathsFolderTest, SearchWithoutTildeExpansion) {
  const std::vector<PlatformStringRef> found =
      searchStandardFolders(StandardFolder::DESKTOP, FolderDomain::USER, false);
  ASSERT_EQ(1u, found.size());
  // Without expansion the home folder stays a tilde, so the fixture's /home/u must not show up.
  EXPECT_EQ("~/Desktop", CFStringRefToUtf8(found[0]));
}

TEST_F(BasePathsFolderTest, WithoutHomeTheAccountsHomeFolderIsUsed) {
  ScopedEnvironmentVariable no_home("HOME", std::nullopt);
  std::filesystem::path path;
  ASSERT_TRUE(BasePaths::userDesktop(&path));
  // The account's home folder differs between machines, so only the form of the path and its last
  // part are checked.
  EXPECT_TRUE(path.is_absolute()) << path;
  EXPECT_EQ("Desktop", path.filename());
}

}  // namespace
}  // namespace base
