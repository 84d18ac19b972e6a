/*
 * Runs the restart-app command as a process of its own against a bundle in a temporary folder,
 * then checks the printed lines, the exit status and the arguments the launched program received.
 * The fixture supplies the bundle and the path of its launch record. The tests cover an immediate
 * start, a missing application and a wait for a live process.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "updater/commands/command_test_support.h"

namespace com::quorvex::updater::commands {
namespace {

namespace fs = std::filesystem;
using testing::base64;
using testing::Lines;

constexpr const char* kStarting = "RESTART | RESTART | Starting app...";
constexpr const char* kWaiting = "RESTART | WAITING | Waiting app closes...";
constexpr const char* kPolling = "RESTART | INFO | Waiting...";

class RestartAppTest : public ::testing::Test {
 protected:
  RestartAppTest() : bundle_(dir_.path(), dir_.file("launch.txt")) {}

  std::vector<std::string> args(const std::string& pid,
                                const std::vector<std::string>& extra = {}) const {
    // Only the folder and the trailing texts travel as Base64; the process id is plain digits.
    std::vector<std::string> all = {"restart-app", "--appDir", base64(bundle_.path()), "--appPid",
                                    pid};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }

  // The id of a process that has ended and been reaped.
  static std::string endedProcess() {
    // The child leaves through _exit, which skips the exit handlers it inherited from the test
    // process. Without waitpid it would stay a zombie and keep its process id in use.
    const pid_t child = ::fork();
    if (child == 0) {
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return std::to_string(child);
  }

  // Declared before bundle_, because members are built in this order and the bundle needs the
  // folder's path; destruction runs the other way round.
  test_support::TempDir dir_;
  testing::InstalledBundle bundle_;
};

TEST_F(RestartAppTest, StartsTheApplicationOnceItsProcessHasEnded) {
  struct Case {
    std::string name;
    std::string pid;
    std::vector<std::string> extra;
    Lines lines;
    Lines launchedWith;
  };
  const std::string ended = endedProcess();
  // An ended process gives the waiting line, since its id is not 0, but no polling line, since the
  // first check already fails.
  const Case cases[] = {
      {"nothing to wait for", "0", {}, {kStarting}, {}},
      {"a process that has already ended", ended, {}, {kWaiting, kStarting}, {}},
      {"silent", "0", {"--silent"}, {}, {}},
      {"arguments as Base64 of texts with spaces",
       "0",
       {base64("--channel"), base64("with space"), base64("\xc3\xa4 \xd0\x96"), base64("")},
       {kStarting},
       {"--channel", "with space", "\xc3\xa4 \xd0\x96", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the record of the preceding case, so that an old launch cannot pass for a new one.
    fs::remove(dir_.file("launch.txt"));
    const test_support::RunResult run = testing::runUpdater(args(c.pid, c.extra));
    EXPECT_EQ(run.exitCode(), 0) << run.err;
    EXPECT_EQ(testing::splitLines(run.out), c.lines);
    // Checked for the silent case too: --silent mutes the lines, not the launch.
    EXPECT_EQ(bundle_.waitForLaunch(std::chrono::seconds(30)), c.launchedWith);
  }
}

// The starting line is printed before the launch is tried, so it appears even though no
// application exists at that path.
TEST_F(RestartAppTest, AMissingApplicationIsNoFailure) {
  const test_support::RunResult run = testing::runUpdater(
      {"restart-app", "--appDir", base64(dir_.file("Missing.app")), "--appPid", "0"});
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_EQ(testing::splitLines(run.out), Lines{kStarting});
  EXPECT_EQ(run.err, "");
}

TEST_F(RestartAppTest, WaitsWhileTheApplicationRuns) {
  test_support::SpawnOptions sleeper;
  // Sleeps far longer than the 30-second limits below, so that in a normal run it ends only
  // through stop.
  sleeper.argv = {"/bin/sleep", "600"};
  std::unique_ptr<test_support::ChildProcess> application =
      test_support::ChildProcess::start(sleeper);
  std::unique_ptr<test_support::ChildProcess> restart =
      testing::startUpdater(args(std::to_string(application->pid())));

  // Reading these two lines first proves that the updater has entered its polling loop before the
  // test asserts that nothing was launched.
  EXPECT_EQ(restart->readLine(std::chrono::seconds(30)), kWaiting);
  EXPECT_EQ(restart->readLine(std::chrono::seconds(30)), kPolling);
  EXPECT_TRUE(restart->running());
  EXPECT_FALSE(bundle_.launched());
  application->stop();

  const std::optional<int> status = restart->wait(std::chrono::seconds(30));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  // How many more polls happen before the updater notices the end depends on timing, so only the
  // last line is fixed. With two extra polls, rest holds two polling lines once the starting line
  // is popped; none at all passes as well.
  Lines rest;
  while (const std::optional<std::string> line = restart->readLine(std::chrono::seconds(1))) {
    rest.push_back(*line);
  }
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), kStarting);
  rest.pop_back();
  EXPECT_EQ(rest, Lines(rest.size(), kPolling));
  EXPECT_EQ(bundle_.waitForLaunch(std::chrono::seconds(30)), Lines{});
}

}  // namespace
}  // namespace com::quorvex::updater::commands
