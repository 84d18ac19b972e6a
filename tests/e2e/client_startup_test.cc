// Start-up of the real program: its command line, its log level, its exit status and how the
// loader finds the client library.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/app_side.h"
#include "tests/e2e/client_process.h"
#include "tests/support/child_process.h"
#include "tests/support/desktop_app_stand_in.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string missingChannelId() {
  return test_support::uniqueChannelId();
}

ClientProcess::Options withArgs(std::vector<std::string> args,
                                std::optional<std::string> level = "0") {
  ClientProcess::Options options;
  options.args = std::move(args);
  options.logLevel = std::move(level);
  return options;
}

// Every way of not reaching an application: the program logs why and exits 0 at once.
TEST(ClientStartupTest, FailedStartsExitWithZero) {
  const size_t prefix = std::strlen("/tmp/trevalin_wvn.");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{}, {"E client_main.cc", "] Parameter channel_id is not specified\n"}},
      {{"other", "--verbose"}, {"] Parameter channel_id is not specified\n"}},
      {{"--channel_id="}, {"] Empty channel id\n", "] Connection failed\n"}},
      {{"--channel_id"}, {"] Empty channel id\n", "] Connection failed\n"}},
      {{"--channel_id=" + missingChannelId()},
       {"] Unable to connect: No such file or directory\n", "] Connection failed\n"}},
      {{"--channel_id=a/b"}, {"] Unable to connect: Invalid argument\n", "] Connection failed\n"}},
      {{"--channel_id=" + test_support::uniqueChannelId(104 - prefix)},
       {"] Unable to connect: File name too long\n", "] Connection failed\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.front());
    ClientProcess client(withArgs(c.args, std::nullopt));
    ASSERT_TRUE(client.exitsWithZero(5s));
    const std::string log = client.log();
    for (const std::string& line : c.lines)
      EXPECT_EQ(countOf(log, line), 1u) << line << " in:\n" << log;
    EXPECT_EQ(countOf(log, "Exception in main"), 0u) << log;
  }
}

// The switch's prefix and the case of its name do not matter; the value does.
TEST(ClientStartupTest, SwitchSpellingsSelectTheChannel) {
  for (const char* spelling : {"/CHANNEL_ID=", "-channel_id=", "--Channel_Id=", " --channel_id="}) {
    SCOPED_TRACE(spelling);
    test_support::DesktopAppStandIn app;
    ClientProcess client(withArgs({std::string(spelling) + app.channelId()}));
    ASSERT_TRUE(app.accept(10s)) << client.log();
    // The application closing its socket ends the client.
    app.closeConnection();
    ASSERT_TRUE(client.exitsWithZero(5s)) << client.log();
    EXPECT_EQ(client.count("] IPC channel disconnected\n"), 1u) << client.log();
    EXPECT_EQ(client.count("] Starting with channel id: " + app.channelId() + "\n"), 1u);
  }
}

// Level 0 shows the build and the command line before the connection; the default level shows
// no INFO line at all.
TEST(ClientStartupTest, StartUpLinesFollowTheLogLevel) {
  {
    test_support::DesktopAppStandIn app;
    const std::string argument = "--channel_id=" + app.channelId();
    ClientProcess client(withArgs({argument, "extra"}));
    ASSERT_TRUE(app.accept(10s));
    app.closeConnection();
    ASSERT_TRUE(client.exitsWithZero(5s));
    const std::string log = client.log();
    const std::vector<std::string> lines = {
        "I client_main.cc",
        "] Version: 1.0.0.2510\n",
        "] Git branch: HEAD\n",
        "] Git commit: ",
        "] Command line: " + clientProgram() + " " + argument + " extra\n",
        "] Starting with channel id: " + app.channelId() + "\n",
    };
    size_t at = 0;
    for (const std::string& line : lines) {
      const size_t found = log.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << " after " << at << " in:\n" << log;
      at = found;
    }
    const size_t commit = log.find("] Git commit: ") + std::strlen("] Git commit: ");
    const std::string hash = log.substr(commit, log.find('\n', commit) - commit);
    EXPECT_EQ(hash.size(), 40u) << hash;
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << hash;
  }
  for (const std::optional<std::string>& level : {std::optional<std::string>(), {"1"}, {"x"}}) {
    SCOPED_TRACE(level.value_or("unset"));
    test_support::DesktopAppStandIn app;
    ClientProcess client(withArgs({"--channel_id=" + app.channelId()}, level));
    ASSERT_TRUE(app.accept(10s));
    app.closeConnection();
    ASSERT_TRUE(client.exitsWithZero(5s));
    EXPECT_EQ(client.count(" I "), 0u) << client.log();
    EXPECT_EQ(client.count("Version: "), 0u);
  }
}

std::string commandOutput(const std::vector<std::string>& argv) {
  test_support::SpawnOptions spawn;
  spawn.argv = argv;
  const test_support::RunResult result = test_support::runProgram(spawn, 30s);
  EXPECT_EQ(result.exitCode(), 0) << argv.front() << ": " << result.err;
  return result.out;
}

// The program names the library by its file name only and finds it through its own run path;
// the library gives it clientMain and nothing else.
TEST(ClientStartupTest, ProgramBindsTheLibraryByItsRunPath) {
  const std::string dynamic = commandOutput({"/usr/bin/readelf", "-d", clientProgram()});
  EXPECT_NE(dynamic.find("(RUNPATH)            Library runpath: [$ORIGIN/../Frameworks:$ORIGIN]"),
            std::string::npos)
      << dynamic;
  EXPECT_EQ(dynamic.find("(RPATH)"), std::string::npos) << dynamic;
  EXPECT_NE(dynamic.find("(NEEDED)             Shared library: [libwvn_client_core.so]"),
            std::string::npos)
      << dynamic;

  // Plain symbol names, one a line, without their version suffix.
  auto symbols = [](const std::string& text) {
    std::set<std::string> names;
    std::istringstream lines(text);
    std::string name;
    while (std::getline(lines, name)) {
      name.resize(std::min(name.find('@'), name.size()));
      if (!name.empty())
        names.insert(name);
    }
    return names;
  };
  const std::set<std::string> imported = symbols(commandOutput(
      {"/usr/bin/nm", "-D", "--undefined-only", "--format=just-symbols", clientProgram()}));
  const std::set<std::string> offered =
      symbols(commandOutput({"/usr/bin/nm", "-D", "--defined-only", "--format=just-symbols",
                             fs::canonical(clientLibrary()).string()}));
  std::vector<std::string> from_library;
  for (const std::string& name : imported) {
    if (offered.count(name))
      from_library.push_back(name);
  }
  // clientMain(int, char**).
  EXPECT_EQ(from_library, std::vector<std::string>{"_Z10clientMainiPPc"});
}

// The library in the bundle's Frameworks folder or beside the program: the program runs; in
// neither place the loader refuses it.
TEST(ClientStartupTest, LoaderFindsTheLibraryOnlyWhereTheRunPathSays) {
  const std::string library = fs::canonical(clientLibrary()).string();
  struct Case {
    const char* name;
    const char* program;
    const char* library;  // Null: none.
    bool starts;
  };
  const Case cases[] = {
      {"Frameworks", "X/MacOS/wvn_client", "X/Frameworks/libwvn_client_core.so", true},
      {"beside the program", "X/MacOS/wvn_client", "X/MacOS/libwvn_client_core.so", true},
      {"elsewhere", "X/MacOS/wvn_client", "X/Resources/libwvn_client_core.so", false},
      {"none", "X/MacOS/wvn_client", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    const fs::path program = fs::path(dir.path()) / c.program;
    fs::create_directories(program.parent_path());
    // A copy: the loader takes $ORIGIN from the program's real location.
    fs::copy_file(clientProgram(), program);
    if (c.library) {
      const fs::path placed = fs::path(dir.path()) / c.library;
      fs::create_directories(placed.parent_path());
      fs::create_symlink(library, placed);
    }
    ClientProcess::Options options = withArgs({}, std::nullopt);
    options.program = program.string();
    ClientProcess client(options);
    const std::optional<int> status = client.wait(10s);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    if (c.starts) {
      EXPECT_EQ(WEXITSTATUS(*status), 0) << client.log();
      EXPECT_EQ(client.count("] Parameter channel_id is not specified\n"), 1u) << client.log();
    } else {
      EXPECT_NE(WEXITSTATUS(*status), 0);
      EXPECT_EQ(client.count("error while loading shared libraries: libwvn_client_core.so"), 1u)
          << client.log();
    }
  }
}

}  // namespace
}  // namespace e2e
